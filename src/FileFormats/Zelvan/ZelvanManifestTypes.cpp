// The asset-type and file-type code tables, their lookups, and the rule that gives a file of an
// asset type its file type by the ending of its name.
#include <cstring>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/Path.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/format_argument.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"

namespace Qorva {

// Rows 29 and 34 share a name and differ in the flag; 28 and 33 are compressed again although
// their names end in GZ. The upload service knows the types by these names.
ZelvanManifest::FileTypeRow const ZelvanManifest::FileTypes[ZelvanManifest::FileTypeCount] = {
    {"UNKNOWN", false},
    {"TTP", true},
    {"TTP_GZ", false},
    {"BTP", false},
    {"BTP_GZ", false},
    {"DCF_GZ", false},
    {"BRONDI_DB_BIN", true},
    {"ZELVAN", false},
    {"ARVEL_CONFIG", true},
    {"ARVEL_ARCHIVE", false},
    {"STRELVO", true},
    {"QBX", false},
    {"KELM_ARRAY_CONFIG", true},
    {"HOST_INFO", true},
    {"OSTRAND_SQL_GZ", false},
    {"HELVANE_FILE", true},
    {"HELVANE_GZ_FILE", false},
    {"HELVANE_ZIP_FILE", false},
    {"NETBACKUP_FILE", true},
    {"NETBACKUP_GZ_FILE", false},
    {"NETBACKUP_ZIP_FILE", false},
    {"ARVEL_ARCHIVE_GZ", false},
    {"STRELVO_PERF", true},
    {"NETBACKUP_TAR_GZ_FILE", false},
    {"HELVANE_TAR_GZ_FILE", false},
    {"KESTRUM_DATA_FILE", true},
    {"KESTRUM_CSV_DEDUP_FILE", false},
    {"NETAPP_CLI_FILE", true},
    {"COMMVAULT_GZ", true},
    {"KESTRUM_CALIBRATION_FILE", true},
    {"TSM_FILE", true},
    {"TSM_TAR_GZ_FILE", false},
    {"ZANDOR_FILE", true},
    {"VEEAM_GZ", true},
    {"KESTRUM_CALIBRATION_FILE", false},
    {"TRACE", true},
    {"THREEPAR_CLI_FILE", true},
    {"PURE_FILE", true},
    {"TARVO3_ZIP", false},
    {"QBZ", false},
    {"PIRROW_FILE", true},
    {"PIRROW_ASUP_FILE", true},
    {"HITACHI_FILE", true},
    {"HITACH_ZIP_FILE", false},
    {"IBM_STORWIZE_CLI_FILE", true},
    {"VERSION", false},
    {"ORACLE_FILE", true},
};

namespace {

// The position of a name is its asset code, and AssetRules refers to assets by that number, so a
// name inserted in the middle shifts the later codes and pairs them with the wrong rules. New
// names go at the end, with AssetTypeCount raised to match.
StaticString const AssetNames[ZelvanManifest::AssetTypeCount] = {
    "UNKNOWN",  "TARVO_1_2", "TARVO_3", "KELM",      "ARVEL", "STRELVO", "ZANDOR",   "KESTRUM",
    "OSTRAND",  "HELVANE",   "NETBACKUP", "PIRROW",  "ZELVAN", "NETAPP", "COMMVAULT", "TSM",
    "VEEAM",    "THREEPAR",  "PURE",    "HITACHI",   "IBM_STORWIZE", "ORACLE",
};

// The inverse lookup spells code 0 apart from the others.
char const* const UnknownAssetLookupName = "UNKNOWN_ASSET";

struct Ending
{
    // Must be upper case, because it is compared byte for byte with an upper-cased name. Null
    // marks an unused slot.
    char const* text;
    int fileType;
};

// Endings are tested in order, so "TAR.GZ" must come before ".GZ".
struct AssetRule
{
    int assetType;
    // Slots not listed in a row are zero-initialized, so their text is null and the search skips
    // them. Asset type 1 already fills all four.
    Ending endings[4];
    // The file type when no ending matches; for a rule without endings, the type of every file.
    int otherwise;
};

// Codes 3, 6 and 21 have names but no row, so GetFilenameAndType throws for them. An ending
// without a leading dot also matches longer names: for asset type 5, "ARRAY1PERF.JSON" gives 22,
// while "ARRAY1.JSON" falls to 10.
AssetRule const AssetRules[] = {
    {0, {}, 0},
    {1, {{".TTP", 1}, {".TTP.GZ", 2}, {".BTP", 3}, {".BTP.GZ", 4}}, 0},
    {2, {{".ZIP", 38}, {"VERSION.JSON", 45}}, 0},
    {4, {{".ARCHIVE", 21}, {".ARCHIVE.ZIP", 9}}, 8},
    {5, {{"PERF.JSON", 22}}, 10},
    {7, {{".JSON", 25}, {"MAPFILE.CSV", 26}}, 0},
    {8, {{".SQL.GZ", 14}}, 0},
    {9, {{"TAR.GZ", 24}, {".GZ", 16}, {".ZIP", 17}}, 15},
    {10, {{"TAR.GZ", 23}, {".GZ", 19}, {".ZIP", 20}}, 18},
    {11, {{".TXT", 41}}, 40},
    {12, {}, 7},
    {13, {}, 27},
    {14, {}, 28},
    {15, {{"TAR.GZ", 31}}, 30},
    {16, {}, 33},
    {17, {}, 36},
    {18, {}, 37},
    {19, {{".ZIP", 43}}, 42},
    {20, {}, 44},
};

bool EndsWith(IString const& text, char const* ending)
{
    int length = text.GetLength();
    int endingLength = static_cast<int>(std::strlen(ending));
    // The length test comes before memcmp because a name shorter than the ending would put the
    // start before the text. For "A.ZIP" and ".ZIP" the comparison starts at 5 - 4 = 1.
    return text.GetPtr() != nullptr && endingLength <= length &&
           std::memcmp(text.GetPtr() + length - endingLength, ending, static_cast<size_t>(endingLength)) == 0;
}

// The type for an upper-cased file name; -1 when the asset type has no rule.
int FileTypeForName(int assetType, IString const& upperName)
{
    // For asset type 9, "LOGS.TAR.GZ" gives 24, "LOGS.GZ" gives 16 and "LOGS.TXT" matches nothing
    // and gives 15.
    for (AssetRule const& rule : AssetRules)
    {
        if (rule.assetType != assetType)
            continue;
        for (Ending const& ending : rule.endings)
            if (ending.text != nullptr && EndsWith(upperName, ending.text))
                return ending.fileType;
        // The first row for an asset type decides, so a second row with the same code would never
        // be reached.
        return rule.otherwise;
    }
    return -1;
}

} // namespace

IString const& ZelvanManifest::AssetTypeToString(int code)
{
    // The package writer also calls this just for its exception, to reject a bad asset type before
    // it creates any file.
    if (code < 0 || code >= AssetTypeCount)
        throw RuntimeException("Unknown asset type: {0,n}", format_arguments(code));
    return AssetNames[code];
}

IString const& ZelvanManifest::FileTypeToString(int code)
{
    if (code < 0 || code >= FileTypeCount)
        throw IndexOutOfRangeException("fileType for ManifestFile is out of range.");
    return FileTypes[code].name;
}

int ZelvanManifest::LookupAssetType(IString const& name)
{
    // "zelvan" is upper-cased and found at 12. Since code 0 is compared with its own spelling,
    // "unknown_asset" gives 0 but "unknown", the name AssetTypeToString returns for 0, gives -1.
    String upper;
    upper.CopyToUpper(name);
    for (int code = 0; code < AssetTypeCount; ++code)
    {
        char const* candidate = code == 0 ? UnknownAssetLookupName : AssetNames[code].GetPtr();
        if (!upper.IsNull() && upper.Compare(candidate) == 0)
            return code;
    }
    XTrace::Error("Unknown asset type: {0,s}", FormatArgs(name));
    return -1;
}

// Drops the directory and keeps the name's letter case: "Disk1.json" with instance id "abc" and
// asset type 7 is stored as "Instanceabc/Disk1.json" with type 25. Equal file names under one
// instance id therefore get equal stored names. The stored name is already set when an asset type
// without a rule throws.
int ZelvanManifest::ManifestFile::GetFilenameAndType(IString const& path, int assetType, IString const& instanceId,
                                                     String& storedName)
{
    FixedString fileName;
    Path::GetFilename(path, fileName);
    storedName.Copy(FixedString("Instance{0,s}/{1,s}", FormatArgs(instanceId, fileName)));

    // Only this copy is upper-cased, for matching the endings; the stored name is left as it was.
    String upperName;
    upperName.CopyToUpper(fileName);
    int fileType = FileTypeForName(assetType, upperName);
    if (fileType < 0)
        throw RuntimeException("Asset type: {0,n} is not supported", format_arguments(assetType));
    return fileType;
}

} // namespace Qorva
