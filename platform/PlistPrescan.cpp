#include "platform/PlistPrescan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zentrova::platform {

namespace {

PlistShape Refused(PlistVerdict verdict, std::size_t depth, std::uint64_t values) {
  return PlistShape{verdict, depth, values};
}

// libplist's XML reader (xplist.c of libplist 2.2) step by step, keeping only what decides the
// tree's shape: where each tag starts and ends, which tags open a dictionary or an array, and
// where the reader stops. Any difference would let a file nest deeper than counted, so the
// search helpers keep libplist's own rules, quirks included (a quote skipped inside "<?...?>",
// a tag name cut at a NUL byte).
class XmlScan {
 public:
  XmlScan(std::string_view data, const PlistLimits& limits)
      : data_(data), end_(static_cast<Pos>(data.size())), limits_(limits) {}

  PlistShape Run() {
    while (pos_ < end_) {
      SkipWhitespace();
      if (pos_ >= end_) break;
      if (data_[pos_] != '<') return Malformed();
      ++pos_;
      if (pos_ >= end_) return Malformed();
      if (data_[pos_] == '?') {
        if (!SkipProcessingInstruction()) return Malformed();
        continue;
      }
      if (data_[pos_] == '!') {
        if (!SkipCommentOrDoctype()) return Malformed();
        continue;
      }

      std::string tag;
      Pos tagLength = 0;
      bool empty = false;
      if (!ReadTag(tag, tagLength, empty)) return Malformed();
      const std::string name =
          tag.substr(0, tag.find('\0'));  // up to the first NUL, as strcmp sees it

      if (name == "plist") {
        hasContent_ = false;
        if (path_.empty() && haveRoot_) break;  // a second top-level <plist>: libplist stops
        if (empty) return Malformed();
        path_.push_back(Node::Plist);
        continue;
      }
      if (name == "/plist") {
        if (!hasContent_ || path_.empty() || path_.back() != Node::Plist) return Malformed();
        path_.pop_back();
        continue;
      }
      hasContent_ = true;

      if (name[0] == '/') {
        const std::string closed = name.substr(1);
        if (path_.empty() || path_.back() == Node::Plist ||
            closed != (path_.back() == Node::Dict ? "dict" : "array")) {
          return Malformed();
        }
        path_.pop_back();
        if (--parentLevel_ == 0) return Fits();  // the root is closed: libplist stops here
        continue;
      }

      const bool container = name == "dict" || name == "array";
      if (!container) {
        static const char* const kLeaves[] = {"integer", "real", "true", "false",
                                              "string",  "key",  "data", "date"};
        if (std::none_of(std::begin(kLeaves), std::end(kLeaves),
                         [&name](const char* leaf) { return name == leaf; })) {
          return Malformed();  // libplist refuses tags it does not know
        }
        if (!empty && !SkipLeafContent(tag, tagLength)) return Malformed();
      }
      if (++values_ > limits_.maxValues)
        return Refused(PlistVerdict::TooManyValues, depth_, values_);
      if (!haveRoot_) {
        haveRoot_ = true;
        if (!container) return Fits();  // a single value: libplist reads nothing more
      }
      if (!container) continue;

      // The root becomes the parent even when it is empty; any other container only when it
      // has content.
      const std::size_t level = parentLevel_ + 1;
      depth_ = std::max(depth_, level);
      if (depth_ > limits_.maxDepth) return Refused(PlistVerdict::TooDeep, depth_, values_);
      if (parentLevel_ == 0) {
        parentLevel_ = 1;
        if (!empty) path_.push_back(name == "dict" ? Node::Dict : Node::Array);
      } else if (!empty) {
        path_.push_back(name == "dict" ? Node::Dict : Node::Array);
        ++parentLevel_;
      }
    }
    // Unclosed elements are an error in libplist; so is a document without a value.
    if (!path_.empty() || !haveRoot_) return Malformed();
    return Fits();
  }

 private:
  using Pos = std::ptrdiff_t;
  enum class Node : unsigned char { Plist, Dict, Array };

  PlistShape Fits() const { return PlistShape{PlistVerdict::Fits, depth_, values_}; }
  PlistShape Malformed() const { return Refused(PlistVerdict::Malformed, depth_, values_); }

  // strncmp(pos, text, size) == 0 for a text without NUL bytes, within the data.
  bool At(Pos pos, std::string_view text) const {
    const Pos length = static_cast<Pos>(text.size());
    return pos >= 0 && pos + length <= end_ &&
           data_.compare(static_cast<std::size_t>(pos), text.size(), text) == 0;
  }

  void SkipWhitespace() {
    while (pos_ < end_ && (data_[pos_] == ' ' || data_[pos_] == '\t' || data_[pos_] == '\r' ||
                           data_[pos_] == '\n')) {
      ++pos_;
    }
  }

  void FindChar(char c) {
    while (pos_ < end_ && data_[pos_] != c) ++pos_;
  }

  // Past a quote: to the closing quote; false when there is none.
  bool SkipQuoted() {
    ++pos_;
    FindChar('"');
    return pos_ < end_;
  }

  void FindText(std::string_view text, bool skipQuotes) {
    while (pos_ + static_cast<Pos>(text.size()) < end_) {
      if (At(pos_, text)) break;
      if (skipQuotes && data_[pos_] == '"' && !SkipQuoted()) return;
      ++pos_;
    }
  }

  void FindAnyOf(std::string_view chars, bool skipQuotes) {
    while (pos_ < end_) {
      if (skipQuotes && data_[pos_] == '"' && !SkipQuoted()) return;
      if (chars.find(data_[pos_]) != std::string_view::npos) return;
      ++pos_;
    }
  }

  // At the '?' of "<?".
  bool SkipProcessingInstruction() {
    FindText("?>", true);
    if (pos_ > end_ - 2 || !At(pos_, "?>")) return false;
    pos_ += 2;
    return true;
  }

  // At the '!' of "<!".
  bool SkipCommentOrDoctype() {
    if (end_ - pos_ > 3 && At(pos_, "!--")) {
      pos_ += 3;
      FindText("-->", false);
      if (pos_ > end_ - 3 || !At(pos_, "-->")) return false;
      pos_ += 3;
      return true;
    }
    if (end_ - pos_ > 8 && At(pos_, "!DOCTYPE")) {
      pos_ += 8;
      bool embedded = false;
      while (pos_ < end_) {
        FindAnyOf(" \t\r\n[>", true);
        if (pos_ >= end_) return false;
        if (data_[pos_] == '[') {
          embedded = true;
          break;
        }
        if (data_[pos_] == '>') {
          ++pos_;
          break;
        }
        SkipWhitespace();
      }
      if (embedded) {
        FindText("]>", true);
        if (pos_ > end_ - 2 || !At(pos_, "]>")) return false;
        pos_ += 2;
      }
      return true;
    }
    return false;
  }

  // At the first byte after '<': the name, the rest of the tag and its '>'. The name is copied
  // as strncpy copies it (NUL bytes after the first NUL); an empty tag loses its '/'.
  bool ReadTag(std::string& tag, Pos& tagLength, bool& empty) {
    const Pos start = pos_;
    FindAnyOf(" \r\n\t<>", false);
    if (pos_ >= end_) return false;
    tagLength = pos_ - start;
    tag.assign(static_cast<std::size_t>(tagLength), '\0');
    for (Pos i = 0; i < tagLength && data_[start + i] != '\0'; ++i) {
      tag[static_cast<std::size_t>(i)] = data_[start + i];
    }
    if (data_[pos_] != '>') FindAnyOf("<>", true);
    if (pos_ >= end_ || data_[pos_] != '>') return false;
    empty = data_[pos_ - 1] == '/';
    if (empty) {
      const Pos slash = pos_ - start - 1;
      if (slash < tagLength) tag[static_cast<std::size_t>(slash)] = '\0';
    }
    ++pos_;
    return true;
  }

  // strncmp(pos, tag, length) == 0 with the tag as ReadTag copied it.
  bool ClosingNameAt(Pos pos, const std::string& tag, Pos length) const {
    for (Pos i = 0; i < length; ++i) {
      const char c = data_[pos + i];
      if (c != tag[static_cast<std::size_t>(i)]) return false;
      if (c == '\0') return true;
    }
    return true;
  }

  // The text of a value element up to and including its closing tag: text, comments and CDATA
  // sections; any other tag ends the reading with an error, as in libplist.
  bool SkipLeafContent(const std::string& tag, Pos tagLength) {
    for (;;) {
      FindChar('<');
      if (pos_ >= end_) return false;
      ++pos_;
      if (pos_ >= end_) return false;
      if (data_[pos_] == '/') break;
      if (data_[pos_] != '!') return false;
      ++pos_;
      if (pos_ >= end_ - 1) return false;
      if (data_[pos_] == '-' && data_[pos_ + 1] == '-') {
        pos_ += 2;
        FindText("-->", false);
        if (pos_ > end_ - 3 || !At(pos_, "-->")) return false;
        pos_ += 3;
      } else if (data_[pos_] == '[') {
        ++pos_;
        if (pos_ >= end_ - 8 || !At(pos_, "CDATA[")) return false;
        pos_ += 6;
        FindText("]]>", false);
        if (pos_ > end_ - 3 || !At(pos_, "]]>")) return false;
        pos_ += 3;
      } else {
        return false;
      }
    }
    ++pos_;
    if (pos_ >= end_ - tagLength || !ClosingNameAt(pos_, tag, tagLength)) return false;
    pos_ += tagLength;
    SkipWhitespace();
    if (pos_ >= end_ || data_[pos_] != '>') return false;
    ++pos_;
    return true;
  }

  std::string_view data_;
  Pos end_;
  const PlistLimits& limits_;
  Pos pos_ = 0;
  std::vector<Node> path_;  // libplist's node path: <plist> and the open containers
  std::size_t parentLevel_ = 0;
  bool haveRoot_ = false;
  bool hasContent_ = false;
  std::size_t depth_ = 0;
  std::uint64_t values_ = 0;
};

// A binary list (bplist00) walked as libplist's bplist.c walks it, from the root object through
// every reference, each object counted once per reference (libplist copies shared objects).
// Iterative, with each object's totals kept once computed, so shared objects cost one visit.
class BinaryScan {
 public:
  BinaryScan(std::string_view data, const PlistLimits& limits)
      : data_(reinterpret_cast<const unsigned char*>(data.data())),
        size_(data.size()),
        maxDepth_(std::min<std::size_t>(limits.maxDepth, kHeightMax)),
        maxValues_(std::min<std::uint64_t>(limits.maxValues, kStoredMax)),
        maxPayload_(std::min<std::uint64_t>(limits.maxPayloadBytes, kStoredMax)) {}

  PlistShape Run() {
    if (!ReadTrailer()) return Malformed();
    Object root;
    if (!Examine(rootObject_, root)) return Malformed();
    if (!root.container) {
      if (root.payload > maxPayload_) return Refused(PlistVerdict::TooMuchPayload, 0, 1);
      return Fits(0, 1);
    }

    state_.assign(objectCount_, State::New);
    height_.assign(objectCount_, 0);
    values_.assign(objectCount_, 0);
    payload_.assign(objectCount_, 0);
    nulUnits_.assign(objectCount_, false);
    if (maxDepth_ < 1) return Refused(PlistVerdict::TooDeep, 1, 1);
    Push(rootObject_, root);

    std::size_t rootHeight = 0;
    std::uint64_t rootValues = 0;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next < top.children) {
        std::uint64_t child = 0;
        if (!ChildAt(top, top.next++, child)) return Malformed();
        if (state_[child] == State::Open) return Malformed();  // a cycle; libplist refuses it
        const bool key = top.object.dictionary && (top.next - 1) % 2 == 0;
        if (state_[child] == State::New) {
          Object object;
          if (!Examine(child, object)) return Malformed();
          nulUnits_[child] = object.nulUnit;
          if (key && object.nulUnit) return Malformed();
          if (!object.container) {
            Finish(child, 0, 1, object.payload);
          } else {
            if (stack_.size() >= maxDepth_) {
              return Refused(PlistVerdict::TooDeep, stack_.size() + 1, top.values);
            }
            Push(child, object);
            continue;
          }
        } else if (key && nulUnits_[child]) {
          return Malformed();
        }
        const PlistVerdict verdict = AddChild(stack_.back(), child);
        if (verdict != PlistVerdict::Fits) return Refused(verdict, deepest_, top.values);
        continue;
      }
      const Frame done = top;
      stack_.pop_back();
      Finish(done.index, done.height + 1, done.values, done.payload);
      if (stack_.empty()) {
        rootHeight = height_[done.index];
        rootValues = values_[done.index];
        break;
      }
      const PlistVerdict verdict = AddChild(stack_.back(), done.index);
      if (verdict != PlistVerdict::Fits) return Refused(verdict, deepest_, stack_.back().values);
    }
    return Fits(rootHeight, rootValues);
  }

 private:
  // Heights are stored in 8 bits and totals in 32; the limits are far below.
  static constexpr std::size_t kHeightMax = 255;
  static constexpr std::uint64_t kStoredMax = std::numeric_limits<std::uint32_t>::max() - 1;
  static constexpr std::size_t kHeaderSize = 8;    // "bplist00"
  static constexpr std::size_t kTrailerSize = 32;  // unused[6], two sizes, three 64-bit fields

  enum class State : unsigned char { New, Open, Done };

  struct Object {
    bool container = false;
    bool dictionary = false;
    std::uint64_t refs = 0;  // offset of the first reference
    std::uint64_t count = 0;
    std::uint64_t payload = 0;
    // A UTF-16 string with a U+0000 unit: as a dictionary key it trips an assertion in
    // libplist's plist_dict_next_item, so such a key is refused.
    bool nulUnit = false;
  };

  struct Frame {
    std::uint64_t index = 0;
    Object object;
    std::uint64_t next = 0;
    std::uint64_t children = 0;
    std::size_t height = 0;  // of the tallest child
    std::uint64_t values = 1;
    std::uint64_t payload = 0;
  };

  PlistShape Fits(std::size_t depth, std::uint64_t values) const {
    return PlistShape{PlistVerdict::Fits, depth, values};
  }
  PlistShape Malformed() const { return Refused(PlistVerdict::Malformed, deepest_, 0); }

  // UINT_TO_HOST of libplist: a big-endian number of `length` bytes, of which only the last
  // eight count.
  std::uint64_t Number(std::uint64_t offset, std::uint64_t length) const {
    std::uint64_t value = 0;
    for (std::uint64_t i = length > 8 ? length - 8 : 0; i < length; ++i) {
      value = (value << 8) | data_[offset + i];
    }
    return value;
  }

  bool ReadTrailer() {
    if (size_ < kHeaderSize + kTrailerSize) return false;
    const std::uint64_t trailer = size_ - kTrailerSize;
    offsetSize_ = data_[trailer + 6];
    refSize_ = data_[trailer + 7];
    objectCount_ = Number(trailer + 8, 8);
    rootObject_ = Number(trailer + 16, 8);
    tableStart_ = Number(trailer + 24, 8);
    // libplist takes any width; wider than 8 bytes is written by nobody and refused here.
    if (objectCount_ == 0 || offsetSize_ == 0 || refSize_ == 0 || offsetSize_ > 8 || refSize_ > 8 ||
        rootObject_ >= objectCount_) {
      return false;
    }
    if (tableStart_ < kHeaderSize || tableStart_ >= trailer) return false;
    // The table lies between its start and the trailer, so the count is at most its bytes.
    if (objectCount_ > (trailer - tableStart_) / offsetSize_) return false;
    return true;
  }

  // The object's marker and extent, checked as parse_bin_node checks them.
  bool Examine(std::uint64_t index, Object& object) const {
    const std::uint64_t offset = Number(tableStart_ + index * offsetSize_, offsetSize_);
    if (offset >= tableStart_) return false;
    const unsigned char marker = data_[offset];
    const unsigned type = marker & 0xF0;
    std::uint64_t size = marker & 0x0F;
    std::uint64_t body = offset + 1;
    const bool sized = type == 0x40 || type == 0x50 || type == 0x60 || type == 0xA0 ||
                       type == 0xC0 || type == 0xD0;
    if (sized && size == 0x0F) {
      // The length follows as an integer object; its marker may be the table's first byte.
      if ((data_[body] & 0xF0) != 0x10) return false;
      const std::uint64_t width = std::uint64_t{1} << (data_[body] & 0x0F);
      ++body;
      if (body + width > tableStart_) return false;
      size = Number(body, width);
      body += width;
    }
    const std::uint64_t room = tableStart_ - body;  // body <= tableStart_ from here on
    switch (type) {
      case 0x00: return size == 0x08 || size == 0x09;  // false, true; null and fill are errors
      case 0x10: return size <= 4 && (std::uint64_t{1} << size) <= room;
      case 0x20: return (size == 2 || size == 3) && (std::uint64_t{1} << size) <= room;
      case 0x30: return size == 3 && 8 <= room;
      case 0x40:
      case 0x50:
        if (size > room) return false;
        object.payload = size;
        return true;
      case 0x60:
        if (size > room / 2) return false;
        object.payload = size * 2;
        for (std::uint64_t unit = 0; unit < size && !object.nulUnit; ++unit) {
          object.nulUnit = data_[body + 2 * unit] == 0 && data_[body + 2 * unit + 1] == 0;
        }
        return true;
      case 0x80: return size + 1 <= room;
      case 0xA0:
      case 0xC0:
      case 0xD0:
        if (size > room) return false;
        object.container = true;
        object.dictionary = type == 0xD0;
        object.refs = body;
        object.count = size;
        return true;
      default: return false;
    }
  }

  // Child `n` in libplist's order: the elements; for a dictionary key 0, value 0, key 1, ...
  bool ChildAt(const Frame& frame, std::uint64_t n, std::uint64_t& index) const {
    const Object& object = frame.object;
    const std::uint64_t slot = object.dictionary ? (n % 2 == 0 ? n / 2 : object.count + n / 2) : n;
    const std::uint64_t at = object.refs + slot * refSize_;
    if (at + refSize_ > tableStart_) return false;
    index = Number(at, refSize_);
    return index < objectCount_;
  }

  void Push(std::uint64_t index, const Object& object) {
    state_[index] = State::Open;
    Frame frame;
    frame.index = index;
    frame.object = object;
    frame.children = object.dictionary ? object.count * 2 : object.count;
    stack_.push_back(frame);
    deepest_ = std::max(deepest_, stack_.size());
  }

  void Finish(std::uint64_t index, std::size_t height, std::uint64_t values,
              std::uint64_t payload) {
    state_[index] = State::Done;
    height_[index] = static_cast<unsigned char>(height);
    values_[index] = static_cast<std::uint32_t>(values);
    payload_[index] = static_cast<std::uint32_t>(payload);
  }

  // Adds a finished child's totals to the frame, which sits at depth stack_.size().
  PlistVerdict AddChild(Frame& frame, std::uint64_t child) {
    frame.height = std::max<std::size_t>(frame.height, height_[child]);
    deepest_ = std::max(deepest_, stack_.size() + height_[child]);
    if (stack_.size() + height_[child] > maxDepth_) return PlistVerdict::TooDeep;
    frame.values += values_[child];
    frame.payload += payload_[child];
    if (frame.values > maxValues_) return PlistVerdict::TooManyValues;
    if (frame.payload > maxPayload_) return PlistVerdict::TooMuchPayload;
    return PlistVerdict::Fits;
  }

  const unsigned char* data_;
  std::uint64_t size_;
  std::size_t maxDepth_;
  std::uint64_t maxValues_;
  std::uint64_t maxPayload_;
  std::uint64_t offsetSize_ = 0;
  std::uint64_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t rootObject_ = 0;
  std::uint64_t tableStart_ = 0;
  std::vector<State> state_;
  std::vector<unsigned char> height_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> payload_;
  std::vector<bool> nulUnits_;
  std::vector<Frame> stack_;
  std::size_t deepest_ = 0;
};

}  // namespace

PlistShape PrescanPlist(std::string_view data, const PlistLimits& limits) {
  // libplist's plist_from_memory: shorter than 8 bytes is nothing, "bplist00" is binary.
  if (data.size() < 8) return PlistShape{};
  if (data.substr(0, 8) == "bplist00") return BinaryScan(data, limits).Run();
  return XmlScan(data, limits).Run();
}

}  // namespace zentrova::platform
