// The text type of property names and meta-property texts.
//
// Each SharedString owns its text outright: a copy is a copy, never a handle
// to the same buffer. Bags are copied from worker threads while the GUI reads
// the original, so a shared buffer with a plain count would be a data race;
// owning the text makes a SharedString exactly as thread-safe as std::string.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>

namespace stdl {

class SharedString {
 public:
  SharedString() = default;
  // A null pointer gives the empty text.
  SharedString(const char* text) : text_(text != nullptr ? text : "") {}  // NOLINT: implicit by design
  SharedString(std::string text) : text_(std::move(text)) {}              // NOLINT: implicit by design
  SharedString(std::string_view text) : text_(text) {}                    // NOLINT: implicit by design

  SharedString& operator=(const char* text) {
    text_ = text != nullptr ? text : "";
    return *this;
  }

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const SharedString& a, const SharedString& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) { return a.text_ <=> b.text_; }

 private:
  std::string text_;
};

}  // namespace stdl
