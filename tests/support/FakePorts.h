#pragma once
// Scripted stand-ins for the ports, for tests.
#include <deque>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/Progress.h"

namespace dh::test {

// Records every message and answers from a queue (default answer when it runs dry).
class FakeMessenger : public Messenger {
public:
    struct Shown {
        std::string Text;
        int Kind;
        bool Masked;
    };
    std::vector<Shown> Log;
    std::deque<int> Answers;          // results to return, in order
    std::deque<std::string> Inputs;   // texts "typed" into input prompts
    int DefaultAnswer = 1;
    std::string Field;                // the input field, kept between calls
    int Cleared = 0;

    int ShowMsg(const std::string& text, int kind) override;
    int ShowInputMsg(const std::string& text, int kind, std::string& value, bool masked = false) override;
    void ClearInput() override {
        Field.clear();
        ++Cleared;
    }
    // True when some message contains `part`.
    bool Saw(const std::string& part) const;
    std::string LastText() const { return Log.empty() ? std::string() : Log.back().Text; }
};

class FakeProgress : public Progress {
public:
    bool Visible = false;
    int Shows = 0, Hides = 0, Events = 0;
    int Min = 0, Max = 100, Pos = 0;
    std::string Caption;
    std::vector<int> Positions;

    void Show(const std::string& caption) override {
        Visible = true;
        ++Shows;
        Caption = caption;
    }
    void Hide() override {
        Visible = false;
        ++Hides;
    }
    void SetText(const std::string& caption) override { Caption = caption; }
    void SetRange(int minimum, int maximum) override {
        Min = minimum;
        Max = maximum;
    }
    void SetPosition(int position) override {
        Pos = position;
        Positions.push_back(position);
    }
    int Position() const override { return Pos; }
    void ProcessEvents() override { ++Events; }
};

class FakeFileDialogs : public FileDialogs {
public:
    std::deque<std::string> Answers;  // an empty text means "cancelled"
    std::vector<std::string> Titles;
    bool Next(const std::string& title, std::string& chosen);
    bool OpenFile(const std::string& title, const std::string&, const std::string&, std::string& chosen) override {
        return Next(title, chosen);
    }
    // Several files: the next answer holds them separated by '\n'.
    bool OpenFiles(const std::string& title, const std::string&, const std::string&,
                   std::vector<std::string>& chosen) override;
    bool SaveFile(const std::string& title, const std::string&, const std::string&, std::string& chosen) override {
        return Next(title, chosen);
    }
    // The filter chosen with each saved name, in order; 0 (not told) when none is left.
    std::deque<int> FilterAnswers;
    bool SaveFileAs(const std::string& title, const std::string&, const std::string&, std::string& chosen,
                    int& filterIndex) override {
        filterIndex = 0;
        if (!FilterAnswers.empty()) {
            filterIndex = FilterAnswers.front();
            FilterAnswers.pop_front();
        }
        return Next(title, chosen);
    }
    bool ChooseFolder(const std::string& title, const std::string&, std::string& chosen) override {
        return Next(title, chosen);
    }
};

class FakeDesktop : public Desktop {
public:
    std::vector<std::string> Opened;
    std::vector<std::string> Started;
    bool Result = true;
    bool OpenPath(const std::string& path) override {
        Opened.push_back(path);
        return Result;
    }
    bool OpenUrl(const std::string& url) override {
        Opened.push_back(url);
        return Result;
    }
    bool StartProgram(const std::string& program, const std::string& arguments) override {
        Started.push_back(program + " " + arguments);
        return Result;
    }
};

} // namespace dh::test
