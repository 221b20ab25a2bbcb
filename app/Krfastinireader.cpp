/*
 * Loads a whole ini file into one string, splits it into non-empty lines and keeps the header-like
 * lines sorted by text, then by place. SelectSection finds an untaken header of the name by binary
 * search. TakeSection then moves the key lines under it into Section and chains the lines of each
 * key in file order through Keys. ReadString walks a key's chain and marks the line it returns as
 * read, so the next read of that key gets the next line; ReadInteger and ReadBool parse its
 * result. All lines and keys are views into Text, which must not change after loading.
 */
#include "app/Krfastinireader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

std::string ReadWholeFile(const std::string& fileName) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, gives empty text and so no lines at
  // all.
  if (!std::filesystem::exists(fileName, ec)) return {};
  const uintmax_t size = std::filesystem::file_size(fileName, ec);
  // The size is checked before the buffer is allocated, so a file over kMaxFileBytes throws
  // without being read.
  if (ec || size > TKrFastIniReader::kMaxFileBytes) throw std::runtime_error("cannot read " + fileName);
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + fileName);
  std::string data(size, '\0');
  in.read(data.data(), static_cast<std::streamsize>(size));
  if (in.bad()) throw std::runtime_error("cannot read " + fileName);
  data.resize(static_cast<size_t>(in.gcount()));  // a file that shrank meanwhile
  return data;
}

// Any line starting with "[" and holding a "]" ends a section, "[a]x" too, though only lines that
// pass MayBeHeader can be selected.
bool EndsSection(std::string_view line) { return !line.empty() && line[0] == '[' && line.find(']') != line.npos; }

// Only such a line can be "[" + name + "]".
bool MayBeHeader(std::string_view line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

// Calls `take` with each line, split at CR, LF and CR LF.
template <typename F>
void ForEachLine(std::string_view text, F&& take) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    take(text.substr(start, end - start));
    // CR LF counts as one break: for "a\r\nb\n" the lines are "a" and "b", and the break at the
    // very end adds no empty line.
    start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
  }
}

// Compares a header entry with a text by the text alone.
struct TByText {
  // equal_range needs both argument orders. Comparing the text alone yields every place of one
  // header, in file order, because Headers is sorted by place within a text.
  template <typename T>
  bool operator()(const T& entry, std::string_view text) const {
    return entry.first < text;
  }
  template <typename T>
  bool operator()(std::string_view text, const T& entry) const {
    return text < entry.first;
  }
};

}  // namespace

TKrFastIniReader::TKrFastIniReader(std::string fileName)
    : FileName(std::move(fileName)), Text(ReadWholeFile(FileName)) {
  ForEachLine(Text, [this](std::string_view line) {
    if (!line.empty()) Lines.push_back({line});
  });
  for (size_t i = 0; i < Lines.size(); ++i)
    if (MayBeHeader(Lines[i].Text)) Headers.emplace_back(Lines[i].Text, i);
  std::sort(Headers.begin(), Headers.end());
}

bool TKrFastIniReader::SelectSection(std::string_view name, bool fromEnd) {
  // The previous selection is dropped even when no section is found, so reads then return their
  // defaults.
  Section.clear();
  Keys.clear();
  // Exact and case-sensitive: "[ Main ]" is not the section "Main".
  const std::string header = "[" + std::string(name) + "]";
  const auto [first, last] = std::equal_range(Headers.begin(), Headers.end(), header, TByText{});
  const auto untaken = [this](const THeader& h) { return Lines[h.second].TakenTo == 0; };
  size_t found = 0;
  if (fromEnd) {
    const auto r = std::find_if(std::make_reverse_iterator(last), std::make_reverse_iterator(first), untaken);
    if (r == std::make_reverse_iterator(first)) return false;
    found = r->second;
  } else {
    const auto f = std::find_if(first, last, untaken);
    if (f == last) return false;
    found = f->second;
  }
  TakeSection(found);
  return true;
}

// The walk stops at the first untaken line that ends a section. A taken header is jumped to where
// its own walk ended, which is itself such a line or the end, so a jump never adds keys. Every
// header passed is then pointed at the new end, so later walks skip the whole run in one step. at
// is at least header + 1, so a taken line's TakenTo is never 0.
void TKrFastIniReader::TakeSection(size_t header) {
  std::vector<size_t> passed{header};
  size_t at = header + 1;
  while (at < Lines.size()) {
    const TLine& line = Lines[at];
    if (line.TakenTo != 0) {
      passed.push_back(at);
      at = line.TakenTo;
    } else if (EndsSection(line.Text)) {
      break;
    } else {
      // A line without "=" matches no key.
      const size_t equals = line.Text.find('=');
      // The key is the text before the first "=", untrimmed: "a =b=c" gives key "a " and value
      // "b=c".
      if (equals != std::string_view::npos) AddKeyLine(line.Text.substr(0, equals), line.Text.substr(equals + 1));
      ++at;
    }
  }
  for (const size_t taken : passed) Lines[taken].TakenTo = at;
}

void TKrFastIniReader::AddKeyLine(std::string_view key, std::string_view value) {
  const size_t index = Section.size();
  Section.push_back({value});
  // A new key starts a chain of one line; a repeated key is appended behind its last line.
  const auto [chain, fresh] = Keys.try_emplace(key, TKeyChain{index, index});
  if (fresh) return;
  Section[chain->second.Last].Next = index;
  chain->second.Last = index;
}

std::string TKrFastIniReader::ReadString(std::string_view key, std::string_view defaultValue) {
  // A line matches when it starts with key + "=": its own key is the key up to the key's
  // first "=", and the rest of key + "=" starts its value.
  const std::string prefix = std::string(key) + "=";
  const size_t equals = prefix.find('=');
  const std::string_view rest = std::string_view(prefix).substr(equals + 1);
  // Example: key "x=y" gives prefix "x=y=", looked up under "x" with rest "y=", so the line
  // "x=y=5" returns "5". A plain key has an empty rest and takes the key's next unread line whole.
  const auto chain = Keys.find(std::string_view(prefix).substr(0, equals));
  if (chain == Keys.end()) return std::string(defaultValue);
  // A reference: moving First past read lines is kept in Keys for the next read.
  size_t& first = chain->second.First;
  for (size_t i = first; i != kNoLine; i = Section[i].Next) {
    TKeyLine& line = Section[i];
    if (line.Read || !line.Value.starts_with(rest)) continue;
    line.Read = true;
    while (first != kNoLine && Section[first].Read) first = Section[first].Next;  // never walked again
    return std::string(line.Value.substr(rest.size()));
  }
  return std::string(defaultValue);
}

int64_t TKrFastIniReader::ReadInteger(std::string_view key, int64_t defaultValue) {
  const std::string text = ReadString(key, "");
  std::string_view digits = text;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  // One sign at most: "+-5" and "++5" are no numbers.
  if (digits.empty() || (plus && (digits.front() == '+' || digits.front() == '-'))) return defaultValue;
  int64_t value = 0;
  // from_chars accepts a "-" but no "+", hence the strip above. Spaces, trailing text or a value
  // beyond int64_t give the default, so " 5", "5x" and "+-5" all do.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
  return value;
}

// Reading consumes the key's line even when its text is no boolean. "TRUE" reads true through the
// lower-cased check; "yes", or a missing key (empty text), gives the default.
bool TKrFastIniReader::ReadBool(std::string_view key, bool defaultValue) {
  std::string text = ReadString(key, "");
  if (text == "False") return false;
  if (text == "True") return true;
  if (text == "0") return false;
  if (text == "1") return true;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "false") return false;
  if (text == "true") return true;
  return defaultValue;
}
