#pragma once

// Stand-ins for the desktop's services that the wizard and the window reach: a folder chooser
// that answers from a script, a shell opener and a user service manager that record.

#include "core/wizard/FolderChooser.h"
#include "core/wizard/ShellOpener.h"
#include "core/wizard/UserServices.h"

#include <deque>
#include <string>
#include <vector>

namespace karvel::test {

class ScriptedChooser final : public FolderChooser
{
public:
    std::string BrowseForFolder(const std::string& start, const std::string& title) override
    {
        starts.push_back(start);
        titles.push_back(title);
        if (answers.empty())
            return {};
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::string> answers; // in turn; "" cancels, and so does a chooser with none left
    std::vector<std::string> starts;
    std::vector<std::string> titles;
};

class RecordingShell final : public ShellOpener
{
public:
    void ShellOpen(const std::string& target) override { opened.push_back(target); }
    std::vector<std::string> opened;
};

class RecordingUserServices final : public UserServices
{
public:
    ServiceOutcome EnableAndStart(const std::string& unit) override
    {
        calls.push_back("EnableAndStart " + unit);
        return answer;
    }
    ServiceOutcome StopAndDisable(const std::string& unit) override
    {
        calls.push_back("StopAndDisable " + unit);
        return answer;
    }

    std::vector<std::string> calls;
    ServiceOutcome answer; // every call's
};

} // namespace karvel::test
