#pragma once
// Compares dotted version texts component by component and says how the target relates to the
// current version.
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/TaskModel.h"

namespace zentrova::fwupdate {

template <class CharT>
struct StringVersionComparator {
  using String = std::basic_string<CharT>;

  VersionRelation operator()(const String& current, const String& target) const {
    if (current.empty() || target.empty() || IsUnknown(current)) {
      return VersionRelation::Undetermined;
    }
    try {
      return Compare(current, target);
    } catch (const std::invalid_argument&) {
      // A component compared as a number did not start with one ("1..2", "(unknown)"): no
      // verdict can be given, and callers expect one of the four values, never an exception.
      return VersionRelation::Undetermined;
    } catch (const std::out_of_range&) {
      return VersionRelation::Undetermined;
    }
  }

 private:
  static constexpr CharT kDot = CharT('.');

  static bool IsUnknown(const String& text) {
    static constexpr char kUnknown[] = "(unknown)";
    if (text.size() != sizeof(kUnknown) - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != static_cast<CharT>(kUnknown[i])) return false;
    }
    return true;
  }

  static String LeadingComponent(const String& text) { return text.substr(0, text.find(kDot)); }

  // Moves past the "." that ended the leading component; a text without "." stays as it is.
  static void Advance(String& text) {
    const auto dot = text.find(kDot);
    if (dot != String::npos) text.erase(0, dot + 1);
  }

  static float ToFloat(const String& text) {
    if constexpr (std::is_same_v<CharT, char> || std::is_same_v<CharT, wchar_t>) {
      return std::stof(text);
    } else {
      // std::stof exists only for char and wchar_t; other character types are narrowed, with
      // anything outside ASCII turned into a byte that no number contains.
      std::string narrow;
      narrow.reserve(text.size());
      for (CharT c : text) {
        const auto code = static_cast<unsigned long>(c);
        narrow.push_back(code < 0x80 ? static_cast<char>(code) : '\x7f');
      }
      return std::stof(narrow);
    }
  }

  // Negative when the target is smaller, positive when it is larger. Texts of different lengths
  // are compared by their leading numbers, texts of equal length byte by byte.
  static int CompareTexts(const String& current, const String& target) {
    if (current.size() != target.size()) {
      const float c = ToFloat(current);
      const float t = ToFloat(target);
      if (t < c) return -1;
      if (t > c) return 1;
      return 0;
    }
    const int order = target.compare(current);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }

  static VersionRelation FromOrder(int order, VersionRelation whenEqual) {
    if (order < 0) return VersionRelation::Older;
    if (order > 0) return VersionRelation::Newer;
    return whenEqual;
  }

  static VersionRelation Compare(String remCurrent, String remTarget) {
    VersionRelation verdict = VersionRelation::Same;
    for (;;) {
      const int order = CompareTexts(LeadingComponent(remCurrent), LeadingComponent(remTarget));
      if (order != 0) {
        verdict = FromOrder(order, verdict);
        break;
      }
      Advance(remCurrent);
      Advance(remTarget);
      verdict = VersionRelation::Same;
      if (remCurrent.find(kDot) == String::npos || remTarget.find(kDot) == String::npos) break;
    }
    // The remainders are compared whole: after a difference this can overturn the verdict of the
    // component ("10.1" against "9.12" ends as Newer).
    return FromOrder(CompareTexts(remCurrent, remTarget), verdict);
  }
};

}  // namespace zentrova::fwupdate
