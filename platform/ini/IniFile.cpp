/*
 * Reads, edits and writes an ini document kept in memory as UTF-8, while its bytes on disk are
 * code page 1251. Load splits the file into lines before the first section, kept raw in head_, and
 * sections whose lines are either key and value or, with an empty key, raw text such as comments
 * and blanks, so SaveAs can put them back in their old order. The typed readers all go through
 * Find, and the typed writers through WriteString, which checks names and values before it touches
 * the document. Edits stay in memory and set modified_ until Save succeeds.
 */
#include "platform/ini/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

namespace dh::ini {

namespace {

// Trims spaces and tabs but no line ends; a string of blanks alone gives an empty one.
std::string TrimBlanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Strips one pair of matching quotes, so "a" in quotes gives a, while a lone quote or a mixed pair
// stays. It runs when a value is read, not in Load, so the stored value keeps its quotes and a
// save writes them back.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::ValidValue(const std::string& value) {
    // The explicit length 3 brings the NUL into the set; built from the bare literal, the string
    // would end before it. A line break inside a value would come back from Load as a second line.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    return text::Utf8ToCp1251Strict(value).has_value();
}

// Load gives these characters a meaning: '=' ends a key, ']' ends a section name, a leading ';'
// makes a comment. A name holding one could be read back as something else.
bool IniFile::ValidName(const std::string& name) {
    return !TrimBlanks(name).empty() && name.find_first_of("[]=;") == std::string::npos && ValidValue(name);
}

bool IniFile::Load(std::string* error) {
    head_.clear();
    sections_.clear();
    modified_ = false;
    existed_ = false;
    std::error_code ec;
    // A missing file counts as an empty document, not an error; existed_ stays false to tell the
    // two apart.
    if (!std::filesystem::exists(path_, ec)) return true;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path_;
        return false;
    }
    existed_ = true;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string content = text::Cp1251ToUtf8(ss.str());
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        std::string line = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? content.size() : end + 1;
        // The split is at '\n', so files with either CRLF or bare LF endings load alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = TrimBlanks(line);
        // Tested before the '=' search, so "[a=b]" opens a section named a=b. Text after the first
        // ']' is not kept.
        if (!t.empty() && t.front() == '[' && t.find(']') != std::string::npos) {
            sections_.push_back({TrimBlanks(t.substr(1, t.find(']') - 1)), {}});
            continue;
        }
        std::size_t eq = line.find('=');
        // The first '=' divides the line: " Name = a=b " gives key Name and value a=b. A line with
        // nothing before its '=' is kept as raw text.
        bool isValue = !t.empty() && t.front() != ';' && eq != std::string::npos && !TrimBlanks(line.substr(0, eq)).empty();
        if (sections_.empty()) {
            head_.push_back(line);
            continue;
        }
        if (isValue)
            sections_.back().Lines.push_back({TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1))});
        else
            sections_.back().Lines.push_back({std::string(), line});
    }
    return true;
}

bool IniFile::Save(std::string* error) {
    // The flags change only after the write succeeded, so a failed save leaves the document marked
    // as modified.
    if (!SaveAs(path_, error)) return false;
    modified_ = false;
    existed_ = true;
    return true;
}

bool IniFile::SaveAs(const std::string& path, std::string* error) const {
    std::string out;
    for (const auto& h : head_) out += h + "\r\n";
    for (const auto& s : sections_) {
        out += "[" + s.Name + "]\r\n";
        // An empty key marks a raw line, written back without '='. Lines end in CRLF here,
        // whatever the loaded file used.
        for (const auto& l : s.Lines) out += (l.Key.empty() ? l.Value : l.Key + "=" + l.Value) + "\r\n";
    }
    // Everything in the document passed ValidValue or came from the file itself.
    std::string bytes = text::Utf8ToCp1251(out);

    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    shell::PendingFile file(path, mode_);
    if (!file.IsOpen()) {
        if (error) *error = "cannot write in " + dir.string() + ": " + std::strerror(file.Error());
        return false;
    }
    if (!file.Write(bytes) || !file.Commit()) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(file.Error());
        return false;
    }
    return true;
}

// Returns the first section of that name, ignoring a later duplicate. The pointer leads into
// sections_, so don't hold it across adding or erasing a section.
IniFile::Section* IniFile::FindSection(const std::string& name) {
    for (auto& s : sections_)
        if (text::SameText(s.Name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
    for (const auto& s : sections_)
        if (text::SameText(s.Name, name)) return &s;
    return nullptr;
}

bool IniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Find(section, key).has_value();
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> out;
    for (const auto& s : sections_) out.push_back(s.Name);
    return out;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    if (const Section* s = FindSection(section))
        for (const auto& l : s->Lines)
            if (!l.Key.empty()) out.push_back(l.Key);
    return out;
}

// Lists a repeated key as often as it occurs, whereas Find reports its first value.
std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::string> out;
    if (const Section* s = FindSection(section))
        for (const auto& l : s->Lines)
            if (!l.Key.empty()) out.push_back(l.Key + "=" + Unquote(l.Value));
    return out;
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
    if (const Section* s = FindSection(section))
        for (const auto& l : s->Lines)
            if (!l.Key.empty() && text::SameText(l.Key, key)) return Unquote(l.Value);
    return std::nullopt;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = Find(section, key);
    return v ? *v : def;
}

// Accepts an optional sign, then decimal digits or hex after $ or 0x: "$1F" and "0x1F" both give
// 31. Anything else, including a number out of range, gives the default.
int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    auto v = Find(section, key);
    if (!v) return def;
    std::string s = TrimBlanks(*v);
    int base = 10;
    bool neg = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the sign or prefix, as with "", "-" or "0x".
    if (i >= s.size()) return def;
    long long r = 0;
    for (; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return def;
        r = r * base + d;
        // Checked at each digit, so r cannot overflow however long the text is.
        if (r > 0xFFFFFFFFLL) return def;
    }
    // Decimal must fit an int, with one more allowed on the negative side. Hex may use all 32
    // bits, so $FFFFFFFF passes and the cast turns it into -1.
    if (base == 10 && r > (neg ? 2147483648LL : 2147483647LL)) return def;
    return static_cast<int>(neg ? -r : r);
}

// Any number but 0 is true; a word such as "yes" is no number and gives the default.
bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (!ValidName(section) || !ValidName(key) || !ValidValue(value)) return false;
    Section* s = FindSection(section);
    if (!s) {
        sections_.push_back({TrimBlanks(section), {}});
        s = &sections_.back();
    }
    for (auto& l : s->Lines)
        if (!l.Key.empty() && text::SameText(l.Key, key)) {
            // Compares the stored text, quotes included; rewriting the same value leaves modified_
            // alone. The key keeps its place and spelling.
            if (l.Value != value) modified_ = true;
            l.Value = value;
            return true;
        }
    // New keys go after the last key of the section, before trailing blank lines.
    std::size_t at = s->Lines.size();
    while (at > 0 && s->Lines[at - 1].Key.empty() && TrimBlanks(s->Lines[at - 1].Value).empty()) --at;
    // With lines a=1, blank, blank, at walks from 3 down to 1 and the key lands right after a=1. A
    // trailing comment is not blank and stops the walk, so the key goes below it.
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), Line{TrimBlanks(key), value});
    modified_ = true;
    return true;
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    Section* s = FindSection(section);
    if (!s) return;
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
        if (!it->Key.empty() && text::SameText(it->Key, key)) {
            // Erasing invalidates the iterator, hence the return straight after. A later duplicate
            // of the key stays and is what Find then reports.
            s->Lines.erase(it);
            modified_ = true;
            return;
        }
}

// Removes the first section of that name with all its lines, comments included; an unknown name
// changes nothing.
void IniFile::EraseSection(const std::string& section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (text::SameText(it->Name, section)) {
            sections_.erase(it);
            modified_ = true;
            return;
        }
}

} // namespace dh::ini
