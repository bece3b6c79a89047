/*
 * Turns the orientation labels found in record headers into a small set of orientation names, and
 * picks which channels fill comp1, comp2 and comp3. orientation_from_label writes those names.
 * choose_components reads them back through role_of to sort the channels into one vertical and up
 * to two horizontals, unless an explicit --order list names the channels instead. Failures are
 * thrown as ImportError, naming either the channel's file and line or the option.
 */
#include "import/orientation.h"

#include <cmath>

#include "import/error.h"
#include "import/text/number_field.h"
#include "import/text/text_lines.h"

namespace smfreq::import {

namespace {

enum class Kind { vertical, first, second, azimuth, unknown };

// The azimuth field is set only when kind is azimuth.
struct Role {
  Kind kind = Kind::unknown;
  double azimuth = 0;
};

// A number from 0 to 360 counts as an azimuth. Anything that is neither a known name nor such a
// number is unknown, and choose_components rejects unknown channels.
Role role_of(const std::string& o) {
  if (o == "Z" || o == "Down") return {Kind::vertical};
  if (o == "N" || o == "H1" || o == "Radial" || o == "Longitudinal") return {Kind::first};
  if (o == "E" || o == "H2" || o == "Transverse" || o == "Tangential") return {Kind::second};
  double az = 0;
  if (parse_field(o, az) == Field::value && az >= 0 && az <= 360) return {Kind::azimuth, az};
  return {};
}

// Angle from the north-south axis, 0 to 90 degrees.
double off_north(double az) {
  // Folds the azimuth onto the north-south axis. For example, 300 gives fmod 120 and then min(120,
  // 60) = 60; 170 gives 10; 360 gives 0.
  const double d = std::fmod(az, 180.0);
  return std::min(d, 180.0 - d);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  // Equal sizes plus a case-blind prefix test amount to a whole-string match that ignores case.
  return a.size() == b.size() && starts_with_nocase(a, b);
}

}  // namespace

std::string orientation_from_label(std::string_view label) {
  const std::string u = to_upper(trim(label));
  if (u.empty()) return "?";
  double az = 0;
  std::size_t used = 0;
  // A label starting with a digit is taken as an azimuth only when it is a whole number from 0 to
  // 360, optionally followed by DEG or DEG.; for example, "090 DEG" gives azimuth 90.
  if (u[0] >= '0' && u[0] <= '9' && leading_number(u, az, used)) {
    const std::string_view rest = trim(std::string_view(u).substr(used));
    if (az >= 0 && az <= 360 && az == std::floor(az) &&
        (rest.empty() || rest == "DEG" || rest == "DEG."))
      return shortest(az);
    if (u == "1") return "H1";
    if (u == "2") return "H2";
    return "?";
  }
  // Matching is exact on the trimmed, upper-cased label, so the order of entries does not matter.
  static const struct {
    const char* label;
    const char* orientation;
  } words[] = {{"UP", "Z"},
               {"UD", "Z"},
               {"U-D", "Z"},
               {"U", "Z"},
               {"V", "Z"},
               {"VER", "Z"},
               {"VERT", "Z"},
               {"VERTICAL", "Z"},
               {"Z", "Z"},
               {"DWN", "Down"},
               {"DOWN", "Down"},
               {"DN", "Down"},
               {"N", "N"},
               {"NS", "N"},
               {"N-S", "N"},
               {"NORTH", "N"},
               {"E", "E"},
               {"EW", "E"},
               {"E-W", "E"},
               {"EAST", "E"},
               {"H1", "H1"},
               {"H2", "H2"},
               {"RADIAL", "Radial"},
               {"R", "Radial"},
               {"TRANSVERSE", "Transverse"},
               {"T", "Transverse"},
               {"LONGITUDINAL", "Longitudinal"},
               {"L", "Longitudinal"},
               {"TANGENTIAL", "Tangential"}};
  for (const auto& w : words)
    if (u == w.label) return w.orientation;
  // A SEED channel code, perhaps with the location code after it: HNZ, HN1, BHE, BHZ00.
  if (u.size() >= 3 && u[0] >= 'A' && u[0] <= 'Z' && u[1] >= 'A' && u[1] <= 'Z') {
    // Only digits or '-' may follow the third character, and at most five characters are allowed
    // in all. So BHZ00 gives Z and HN1 gives H1, while HNZX or HNZ0001 fall through to "?".
    bool tail_ok = true;
    for (std::size_t i = 3; i < u.size(); ++i)
      if (!((u[i] >= '0' && u[i] <= '9') || u[i] == '-')) tail_ok = false;
    if (tail_ok && u.size() <= 5) {
      switch (u[2]) {
        case 'Z':
          return "Z";
        case 'N':
          return "N";
        case 'E':
          return "E";
        case '1':
          return "H1";
        case '2':
          return "H2";
        default:
          break;
      }
    }
  }
  return "?";
}

// Each character outside the allowed set becomes '_', the result is cut to 24 characters, and an
// empty result becomes "?".
std::string clean_name(std::string_view s) {
  std::string r;
  for (const char c : trim(s)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '+' || c == '-';
    r += ok ? c : '_';
  }
  if (r.size() > 24) r.resize(24);
  return r.empty() ? std::string("?") : r;
}

// slot must be 0, 1 or 2; it indexes the table without a check.
const char* missing_name(int slot) {
  static const char* const n[] = {"NS", "EW", "UD"};
  return n[slot];
}

const char* missing_orientation(int slot) {
  static const char* const n[] = {"N", "E", "Z"};
  return n[slot];
}

// ch must not be empty, because ch.front() is read before anything else. With --order, the list is
// split at commas and each entry is trimmed. For example, "2,1,-" over three channels gives {1, 0,
// -1}.
std::array<int, 3> choose_components(const std::vector<Channel>& ch, const std::string& order) {
  std::array<int, 3> slot{-1, -1, -1};
  const std::string& where = ch.front().path;
  if (!order.empty()) {
    std::vector<std::string> items;
    std::size_t p = 0;
    while (true) {
      const std::size_t c = order.find(',', p);
      items.emplace_back(trim(
          std::string_view(order).substr(p, c == std::string::npos ? std::string::npos : c - p)));
      if (c == std::string::npos) break;
      p = c + 1;
    }
    // Checked by the command line already; a library caller gets the same message.
    if (items.size() != 3)
      throw ImportError("--order", 0,
                        "three entries expected, e.g. --order 2,1,3 or --order EW,NS,-");
    for (int s = 0; s < 3; ++s) {
      const std::string& it = items[static_cast<std::size_t>(s)];
      if (it == "-") continue;
      double k = 0;
      // A number outside 1 to ch.size() is not an error here: it falls through to the name search,
      // so "4" with three channels looks for a channel named 4.
      if (parse_field(it, k) == Field::value && k == std::floor(k) && k >= 1 &&
          k <= static_cast<double>(ch.size())) {
        slot[static_cast<std::size_t>(s)] = static_cast<int>(k) - 1;
      } else {
        int hit = -1, hits = 0;
        for (std::size_t i = 0; i < ch.size(); ++i)
          if (equal_nocase(ch[i].name, it) || equal_nocase(ch[i].orientation, it)) {
            hit = static_cast<int>(i);
            ++hits;
          }
        if (hits != 1)
          throw ImportError(
              "--order", 0,
              (hits == 0 ? "no component named '" : "more than one component named '") + it +
                  "' (there are " + std::to_string(ch.size()) + " channels)");
        slot[static_cast<std::size_t>(s)] = hit;
      }
    }
    // Entries of -1 ('-') may repeat; only a channel chosen twice is rejected.
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = a + 1; b < 3; ++b)
        if (slot[a] >= 0 && slot[a] == slot[b])
          throw ImportError("--order", 0, "the same channel twice");
    return slot;
  }

  // Without --order, at most three channels can be placed automatically.
  if (ch.size() > 3)
    throw ImportError(
        where, 0,
        std::to_string(ch.size()) +
            " channels; choose three with --order (numbers in reading order, or names)");
  std::vector<int> horiz;
  // Each channel must have a known role. At most one channel may be vertical, and every other
  // channel goes to horiz in reading order.
  for (std::size_t i = 0; i < ch.size(); ++i) {
    const Role r = role_of(ch[i].orientation);
    if (r.kind == Kind::unknown)
      throw ImportError(ch[i].path, ch[i].line,
                        "orientation of " + ch[i].name + " unknown ('" + ch[i].orientation +
                            "'); name the order with --order");
    if (r.kind == Kind::vertical) {
      if (slot[2] >= 0)
        throw ImportError(ch[i].path, ch[i].line,
                          "two vertical components (" + ch[static_cast<std::size_t>(slot[2])].name +
                              " and " + ch[i].name + "); name the order with --order");
      slot[2] = static_cast<int>(i);
    } else {
      horiz.push_back(static_cast<int>(i));
    }
  }
  if (horiz.size() > 2)
    throw ImportError(where, 0, "three horizontal components; name the order with --order");
  auto role = [&](int i) { return role_of(ch[static_cast<std::size_t>(i)].orientation); };
  // Where a horizontal goes when it stands alone: by its label, or by its azimuth (within 45
  // degrees of north-south: comp1).
  auto alone = [&](int i) {
    const Role r = role(i);
    if (r.kind == Kind::first) return 0;
    if (r.kind == Kind::second) return 1;
    return off_north(r.azimuth) <= 45.0 ? 0 : 1;
  };
  // A lone horizontal goes to comp1 or comp2 by its label, or by whether its azimuth is within 45
  // degrees of north-south; the other slot stays -1.
  if (horiz.size() == 1) {
    slot[static_cast<std::size_t>(alone(horiz[0]))] = horiz[0];
  } else if (horiz.size() == 2) {
    const Role a = role(horiz[0]), b = role(horiz[1]);
    bool a_first;
    // For example, azimuths 90 and 0 give off_north values of 90 and 0, so the 0-degree channel
    // becomes comp1. For 45 and 135, both are 45 off north, so the smaller azimuth, 45, goes
    // first.
    if (a.kind == Kind::azimuth && b.kind == Kind::azimuth) {
      // The one nearer the north-south axis first; on a tie the smaller azimuth.
      const double da = off_north(a.azimuth), db = off_north(b.azimuth);
      a_first = da != db ? da < db : a.azimuth < b.azimuth;
    } else if (a.kind == b.kind) {
      throw ImportError(
          ch[static_cast<std::size_t>(horiz[1])].path, ch[static_cast<std::size_t>(horiz[1])].line,
          "two horizontal components with the same orientation (" +
              ch[static_cast<std::size_t>(horiz[0])].name + " and " +
              ch[static_cast<std::size_t>(horiz[1])].name + "); name the order with --order");
    } else if (a.kind == Kind::first || b.kind == Kind::second) {
      a_first = true;
    } else {
      a_first = false;
    }
    slot[0] = a_first ? horiz[0] : horiz[1];
    slot[1] = a_first ? horiz[1] : horiz[0];
  }
  return slot;
}

}  // namespace smfreq::import
