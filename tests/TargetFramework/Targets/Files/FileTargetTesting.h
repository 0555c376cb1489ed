// What the file-target suites share: input files made per test, temporary files kept in a
// folder of the test's own, a target run on the test's thread with its reports drained from the
// manager's queue, and the manifest read back through its JSON document.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Core/Framework/Credentials.h"
#include "Core/Json/Json.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/ArrayFiles.h"
#include "Support/CollectorTest.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

// A target whose status the test can read.
template <class T> class StatusProbe : public T
{
public:
    using T::T;
    int Status() const { return this->_status; }
};

// One report of a target: "complete", or the error's code and text.
struct Outcome
{
    std::string kind;
    int code = 0;
    std::string text;

    bool operator==(Outcome const& other) const
    {
        return kind == other.kind && code == other.code && text == other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, Outcome const& outcome)
{
    return out << outcome.kind << " " << std::hex << outcome.code << std::dec << " \"" << outcome.text << "\"";
}

inline Outcome Complete()
{
    return {"complete", 0, ""};
}

inline Outcome Failed(int code, std::string const& text)
{
    return {"error", code, text};
}

class FileTargetTest : public CollectorTest
{
protected:
    FileTargetTest() { state.State()->_tempDirectory.Copy(temp.Path()); }

    // The input files of a JSON list (array_files.py) under the input folder.
    void Make(std::string const& specJson) { MakeArrayFiles(input.Path(), specJson); }
    std::string In(std::string const& name) const { return input.File(name); }

    // Runs Authenticate on this thread, then the manager's queue: every report the target made.
    std::vector<Outcome> Authenticate(Target& target)
    {
        size_t before = collector->Callbacks().size();
        target.Authenticate(CanBeNull<Credentials>());
        collector->MessagePumpAwake();
        std::vector<Outcome> outcomes;
        std::vector<Callback> all = collector->Callbacks();
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].kind == "OnAutheticationComplete")
                outcomes.push_back(Complete());
            else if (all[i].kind == "OnCommunicationError")
                outcomes.push_back(Failed(all[i].code, all[i].text));
            else
                outcomes.push_back({all[i].kind, 0, ""});
        }
        return outcomes;
    }

    // The manifest as its document says: the asset type, then "fileName|fileType" per entry,
    // with the instance id of "Instance<id>/name" shown as "*" and collected into `ids`.
    static std::vector<std::string> Entries(ZelvanManifest const& manifest, std::set<std::string>* ids = nullptr)
    {
        NeverNullTransferable<Json> document(manifest.ToJson().Release());
        std::vector<std::string> lines = {Text(document->_children.GetItem(String("assetType"))->_stringValue)};
        for (Json* file : document->_children.GetItem(String("files"))->_items) {
            std::string name = Text(file->_children.GetItem(String("fileName"))->_stringValue);
            size_t slash = name.find('/');
            if (name.rfind("Instance", 0) == 0 && slash != std::string::npos) {
                if (ids != nullptr)
                    ids->insert(name.substr(8, slash - 8));
                name = "Instance*" + name.substr(slash);
            }
            lines.push_back(name + "|" + Text(file->_children.GetItem(String("fileType"))->_stringValue));
        }
        return lines;
    }

    TemporaryDirectory input{"file-target-input"};
    TemporaryDirectory temp{"file-target-temp"};
};

} // namespace Qorva::Test
