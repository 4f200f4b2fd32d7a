// Images (.png, .jpg, .jpeg) and the bridge to text recognition. The bridge decides at
// every call whether recognition runs in this process (ocr/) or in a child process
// started by OCR_CMD / REDACT_CMD, and speaks the child protocol: the image path (and a
// box terms file) as arguments, plain text or box lines on standard output.
#pragma once
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/boxes.h"

struct Pix;

namespace deid {

// The recognition commands, fixed for the life of the process.
struct RecognitionCommands {
  bool packaged = false;
  std::filesystem::path ocr_bin;     // $DEID_OCR, else BUNDLE/ocr_plain (".exe" on Windows)
  std::filesystem::path redact_bin;  // $DEID_REDACT, else BUNDLE/redact_ocr
  std::vector<std::string> ocr_cmd;     // packaged without $DEID_OCR: {executable, "--ocr-plain"}; else {OCR_BIN}
  std::vector<std::string> redact_cmd;  // packaged without $DEID_REDACT: {executable, "--redact-ocr"}; else {REDACT_BIN}
};
// The commands for the given settings ("" for an unset variable).
RecognitionCommands recognition_commands_for(const std::string& deid_ocr, const std::string& deid_redact, bool packaged,
                                          const std::filesystem::path& executable, const std::filesystem::path& bundle);
// OCR_BIN, REDACT_BIN, OCR_CMD and REDACT_CMD of this process: computed from the
// environment on first use (the launcher sets its defaults before that) and never again.
const RecognitionCommands& recognition_commands();

// True when a call steered by `var` ("DEID_OCR" or "DEID_REDACT") runs in this process:
// never on macOS; elsewhere when the variable is unset or empty at this moment.
bool runs_in_process(const char* var);

// How long a recognition child may run before it is killed.
inline constexpr std::chrono::milliseconds RECOGNITION_TIMEOUT = std::chrono::seconds(120);
// The limit of this process: $DEID_OCR_TIMEOUT in whole seconds (1 to 3600) when set to
// such a number, else RECOGNITION_TIMEOUT. Read on first use and never again.
std::chrono::milliseconds recognition_timeout();

struct Options;
// The form labels of the run's categories that stand in the recognised `text` followed
// by a colon, with the words that end their values (none when no label does, so a
// picture without a form needs no box search for them); `ids` when the ID category is on
// and a line holds an ID number as recognition may misread it (detail::id_shapes).
FormLabels form_labels(std::u32string_view text, const Options& options);

// Writes `targets`, one per line (platform line ends, UTF-8), then the form labels as
// "#label<TAB>word" and "#stop<TAB>word" lines and "#ids" when asked, to the new file `path` (never over an
// existing one). Throws Error when it cannot be written.
void write_box_terms(const std::filesystem::path& path, const std::set<std::u32string>& targets,
                     const FormLabels& labels = {});

// The recognised text of the image file `png`, in this process or in a child ("" only
// for a picture without text). Throws Error when recognition fails: no language data or
// an engine error in this process; unpackaged, nothing at OCR_BIN (then no child is
// started); a child that cannot be started, runs past `timeout` (killed), dies of a
// signal or ends with a status other than 0 (its first line on standard error is the
// reason given).
std::u32string recognize_image_file(const std::filesystem::path& png,
                                    std::chrono::milliseconds timeout = recognition_timeout());

// One rectangle of a box line, in fractions of the image size.
struct BoxRect {
  double x0, y0, x1, y1;
};
// The rectangles of box lines: a line with exactly three tabs gives one; every other
// line is ignored. Throws Error when such a line holds a field that is not a number.
std::vector<BoxRect> parse_box_lines(const std::vector<std::u32string_view>& lines);
// Paints each rectangle black on the RGB image, grown by 2 pixels on every side and
// clipped to the image. Returns whether any rectangle was given.
bool paint_boxes(Pix* rgb, const std::vector<BoxRect>& rects);

// What a picture's black-out did: whether it drew any rectangle, and whether some were
// whole lines (or the whole picture) drawn for a term that recognition read but placed in
// no word box: a picture blacked out that way is counted in the file's report.
struct Blackout {
  bool painted = false;
  bool whole_lines = false;
  Blackout(bool drawn = false, bool lines = false) : painted(drawn), whole_lines(lines) {}  // NOLINT: from a plain yes/no
  operator bool() const { return painted; }  // NOLINT: "was anything drawn"
};

// Blacks out the found targets, and the values of `labels`, in the PNG file `png` itself;
// painted when at least one rectangle was drawn (the file is untouched otherwise). Throws Error when the box search
// fails, when in child mode a child cannot be started, runs past `timeout`, dies of a
// signal or ends with a status other than 0 (its box terms file is removed in every
// case), on a box line with a field that is not a number, and on a failure to rewrite
// the file.
Blackout redact_image_file(const std::filesystem::path& png, const std::set<std::u32string>& targets,
                       std::chrono::milliseconds timeout = recognition_timeout(), const FormLabels& labels = {});

// The recognised text of the image at `path`, as a scan sees it (empty when the picture
// holds no text). Throws Error when the file is not a readable image and when
// recognition fails, as recognize_image_file does. Never writes the input.
std::u32string image_scan_text(const std::filesystem::path& path);

// UTF-8 decoded with every invalid sequence replaced by U+FFFD and line ends CR LF and CR
// read as LF: how the output of a recognition child is read.
std::u32string decode_child_output(std::string_view bytes);

}  // namespace deid
