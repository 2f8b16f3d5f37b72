// The bench's small helpers for files and text: whole files read and written,
// folders made, and text escaped for the HTML, CSV and JSON it writes. Free of
// Windows, so that the readers and writers that use them build natively too.
#pragma once

#include <sstream>
#include <string>

namespace bench {

// The whole of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* text);
// `text` as the whole of a file; false when it cannot be written.
bool writeWholeFile(const std::string& path, const std::string& text);
// The folder and every missing one above it; true when it exists afterwards.
bool makeFolders(const std::string& path);

// Text for HTML, safe in an element and in an attribute quoted either way.
std::string escapeHtml(const std::string& text);
// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);
// A JSON string, quoted, that is safe inside a <script> element too.
std::string jsonString(const std::string& text);
// The ASCII letters lowered: names of modules and clips compare so on Windows.
std::string lowerCase(std::string text);

// A word that is wholly a finite number; a word that is wholly a whole number from
// `low` to `high`.
bool readNumber(const std::string& word, double* value);
bool readWholeNumber(const std::string& word, int* value, int low, int high);
// A frame's time at `rate` frames a second, as a reader is told it: "12.5 s".
std::string secondsWords(int frame, int rate);

// A text read line by line by a reader whose errors name the source and the line
// ("panel.cfg:12: what is wrong"). A byte-order mark opening it, which editors on
// Windows write and no one sees, is skipped; a line with a NUL character in it is no
// text line and ends the reading with that error.
class TextLines {
 public:
  TextLines(const std::string& text, std::string source, std::string* error);
  // The next line; false at the end, or at a line that is no text (failed()).
  bool next(std::string* line);
  bool failed() const { return failed_; }
  int number() const { return number_; }
  // What is wrong with the current line, into the error; false, for the reader to
  // return.
  bool fail(const std::string& what);

 private:
  std::istringstream in_;
  std::string source_;
  std::string* error_;
  int number_ = 0;
  bool failed_ = false;
};

}  // namespace bench
