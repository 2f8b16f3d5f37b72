/*
 * Moves whole files between disk and memory, escapes text for three output formats, and reads text
 * by lines and numbers. A reader loops on TextLines::next and passes its complaints to fail, which
 * fills the caller's error string and stops further reading. The end of the text and a failure
 * both end that loop, so failed() must be asked afterwards.
 */
#include "core/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bench {

bool readWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool writeWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushing here brings out a write error still hidden in the buffer; a file that never opened
  // gives false too.
  return bool(out.flush());
}

bool makeFolders(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  // Asked separately because create_directories also returns false for a folder that already
  // exists.
  return std::filesystem::is_directory(path, ignored);
}

std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TextLines::TextLines(const std::string& text, std::string source, std::string* error)
    : in_(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text),
      source_(std::move(source)),
      error_(error) {}

bool TextLines::next(std::string* line) {
  if (failed_ || !std::getline(in_, *line)) return false;
  // Counted before the NUL check, so that fail names this line.
  ++number_;
  if (line->find('\0') != std::string::npos)
    return fail("a NUL character: this is not a text line");
  return true;
}

bool TextLines::fail(const std::string& what) {
  *error_ = source_ + ":" + std::to_string(number_) + ": " + what;
  failed_ = true;
  return false;
}

bool readNumber(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  // "12x" stops at the x and "1e999" overflows to infinity: both are refused, though *value is
  // already overwritten.
  return *end == '\0' && std::isfinite(*value);
}

bool readWholeNumber(const std::string& word, int* value, int low, int high) {
  double v = 0;
  // "1e3" passes as 1000, "2.5" does not; the range check keeps the cast to int defined.
  if (!readNumber(word, &v) || v != std::floor(v) || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

std::string secondsWords(int frame, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", frame / static_cast<double>(rate));
  return text;
}

}  // namespace bench
