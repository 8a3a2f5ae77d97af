#pragma once
// Private-profile (ini) files as the Windows program wrote them, so that existing files
// stay readable and files we write stay readable there:
//   - windows-1251 on disk, UTF-8 in memory; CR LF line ends written, LF or CR LF read;
//   - sections and keys compare without regard to letter case (Cyrillic included);
//   - blanks around keys and values are dropped on reading, and one pair of matching
//     quotes around a value is removed, as GetPrivateProfileString does;
//   - comment lines (';') and unknown lines are kept in place when the file is saved.
//
// The object holds the file in memory: Load reads it, the Write calls change memory only,
// Save writes it back atomically (a temporary file beside it, then rename), so a reader
// never sees half a file and a failed save leaves the old file. Values holding CR, LF or
// NUL, or a character windows-1251 lacks, are refused by the Write calls (false) and
// nothing changes; so are section and key names with '[', ']', '=' or such characters.
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dh::ini {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }
    // Reads the file. A missing file gives an empty document and true; false when the
    // file exists but cannot be read.
    bool Load(std::string* error = nullptr);
    // True when the file existed at the last Load.
    bool Existed() const { return existed_; }
    // Writes the document; the folder must exist. The file gets `mode` (0600 unless set).
    bool Save(std::string* error = nullptr);
    // Writes the document, complete or not at all, under another name; the document stays
    // bound to its own file.
    bool SaveAs(const std::string& path, std::string* error = nullptr) const;
    void SetFileMode(mode_t mode) { mode_ = mode; }
    // True when a Write or Erase changed the document since Load/Save.
    bool Modified() const { return modified_; }

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> Sections() const;
    // Key names of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // "key=value" items of a section, in file order.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;
    // Decimal, or hexadecimal after "0x"/"$"; anything else gives `def`.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);

    // A value the file can hold: no CR, LF or NUL, and every character in windows-1251.
    static bool ValidValue(const std::string& value);

private:
    struct Line {
        std::string Key;    // empty for a comment or other kept line
        std::string Value;  // the value, or the whole raw line when Key is empty
    };
    struct Section {
        std::string Name;
        std::vector<Line> Lines;
    };
    Section* FindSection(const std::string& name);
    const Section* FindSection(const std::string& name) const;
    static bool ValidName(const std::string& name);

    std::string path_;
    std::vector<std::string> head_;  // lines before the first section
    std::vector<Section> sections_;
    bool existed_ = false;
    bool modified_ = false;
    mode_t mode_ = 0600;
};

} // namespace dh::ini
