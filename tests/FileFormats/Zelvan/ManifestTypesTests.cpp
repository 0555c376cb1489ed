/*
 * Pins the numeric file-type and asset-type codes to their names, to the stored form a manifest
 * entry takes, and to the type picked from a file's name. The two tables give the expected names,
 * one row or element for each code, and the tests walk them against ZelvanManifest. Further tests
 * feed codes just outside the ranges and at the ends of int, and check the exception type as well
 * as its text. The last two cover GetFilenameAndType, which returns a type and also fills in a
 * stored name through its last argument.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Support/CapturingTrace.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::Text;

// The names are what the upload service and every package reader see; the flag decides the
// stored form. Rows 29 and 34 share a name; 28 and 33 are compressed again.
struct FileTypeCase
{
    // Passed to the calls under test, so a row is tied to its code by this value and not by its
    // place in the table.
    int code;
    char const* name;
    bool compressed;
};

// Codes run from 0 to 46 without a gap. A new file type needs a row here, or the size check in the
// first test stops it.
FileTypeCase const FileTypeRows[] = {
    {0, "UNKNOWN", false},
    {1, "TTP", true},
    {2, "TTP_GZ", false},
    {3, "BTP", false},
    {4, "BTP_GZ", false},
    {5, "DCF_GZ", false},
    {6, "BRONDI_DB_BIN", true},
    {7, "ZELVAN", false},
    {8, "ARVEL_CONFIG", true},
    {9, "ARVEL_ARCHIVE", false},
    {10, "STRELVO", true},
    {11, "QBX", false},
    {12, "KELM_ARRAY_CONFIG", true},
    {13, "HOST_INFO", true},
    {14, "OSTRAND_SQL_GZ", false},
    {15, "HELVANE_FILE", true},
    {16, "HELVANE_GZ_FILE", false},
    {17, "HELVANE_ZIP_FILE", false},
    {18, "NETBACKUP_FILE", true},
    {19, "NETBACKUP_GZ_FILE", false},
    {20, "NETBACKUP_ZIP_FILE", false},
    {21, "ARVEL_ARCHIVE_GZ", false},
    {22, "STRELVO_PERF", true},
    {23, "NETBACKUP_TAR_GZ_FILE", false},
    {24, "HELVANE_TAR_GZ_FILE", false},
    {25, "KESTRUM_DATA_FILE", true},
    {26, "KESTRUM_CSV_DEDUP_FILE", false},
    {27, "NETAPP_CLI_FILE", true},
    {28, "COMMVAULT_GZ", true},
    {29, "KESTRUM_CALIBRATION_FILE", true},
    {30, "TSM_FILE", true},
    {31, "TSM_TAR_GZ_FILE", false},
    {32, "ZANDOR_FILE", true},
    {33, "VEEAM_GZ", true},
    {34, "KESTRUM_CALIBRATION_FILE", false},
    {35, "TRACE", true},
    {36, "THREEPAR_CLI_FILE", true},
    {37, "PURE_FILE", true},
    {38, "TARVO3_ZIP", false},
    {39, "QBZ", false},
    {40, "PIRROW_FILE", true},
    {41, "PIRROW_ASUP_FILE", true},
    {42, "HITACHI_FILE", true},
    {43, "HITACH_ZIP_FILE", false},
    {44, "IBM_STORWIZE_CLI_FILE", true},
    {45, "VERSION", false},
    {46, "ORACLE_FILE", true},
};

// The position is the asset code: "UNKNOWN" is 0, "ARVEL" is 4 and "ORACLE" is 21. Inserting a
// name in the middle shifts every later code, and the array must have an element for each code
// below AssetTypeCount, since the test indexes it up to there.
char const* const AssetNames[] = {"UNKNOWN", "TARVO_1_2", "TARVO_3",   "KELM",     "ARVEL",    "STRELVO",
                                  "ZANDOR",  "KESTRUM",   "OSTRAND",   "HELVANE",  "NETBACKUP", "PIRROW",
                                  "ZELVAN",  "NETAPP",    "COMMVAULT", "TSM",      "VEEAM",     "THREEPAR",
                                  "PURE",    "HITACHI",   "IBM_STORWIZE", "ORACLE"};

// GoogleTest builds a new fixture for each test, so no trace lines or files pass from one to the
// next. The directory is declared last and is therefore destroyed first, while the static state
// still stands.
class ManifestTypesTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"package-types"};
};

TEST_F(ManifestTypesTest, FileTypeNamesAndTheStoredFormTheyChoose)
{
    std::string path = _dir.File("source.bin");
    Qorva::Test::WriteWholeFile(path, "data");
    // Fatal on purpose: with a count that differs, the loop would leave some type untested and
    // still pass.
    ASSERT_EQ(sizeof(FileTypeRows) / sizeof(FileTypeRows[0]), static_cast<size_t>(ZelvanManifest::FileTypeCount));
    for (FileTypeCase const& row : FileTypeRows)
    {
        EXPECT_EQ(Text(ZelvanManifest::FileTypeToString(row.code)), row.name) << row.code;
        NeverNullTransferable<ZelvanManifest::ManifestFile> entry(
            ZelvanManifest::ManifestFile::Allocate(String(path), String("stored"), row.code).Release());
        EXPECT_EQ(entry->IsCompressed(), row.compressed) << row.code;
        // The caller passes the plain name and the entry adds the suffix itself: code 1 gives
        // "stored.gz", while code 2, already a compressed form, keeps "stored".
        EXPECT_EQ(Text(entry->_storedName), row.compressed ? "stored.gz" : "stored") << row.code;
    }
}

TEST_F(ManifestTypesTest, AssetNamesAndTheirInverse)
{
    for (int code = 0; code < ZelvanManifest::AssetTypeCount; ++code)
        EXPECT_EQ(Text(ZelvanManifest::AssetTypeToString(code)), AssetNames[code]) << code;
    // Valid codes are 0 to 21, so -1 and 22 are the nearest ones outside. Here the message carries
    // the code, unlike the fixed text for file types.
    for (int code : {-1, 22, INT_MIN, INT_MAX})
    {
        try
        {
            ZelvanManifest::AssetTypeToString(code);
            ADD_FAILURE() << code;
        }
        catch (RuntimeException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), "Unknown asset type: " + std::to_string(code));
        }
    }

    // Lookup ignores case but wants the whole name: "tarvo" and "ARVEL " with its trailing space
    // both miss. It is not a strict inverse of AssetTypeToString, because code 0 is found as
    // "UNKNOWN_ASSET" and not as "UNKNOWN". A miss gives -1.
    struct
    {
        char const* name;
        int code;
    } const lookups[] = {
        {"arvel", 4},        {"ARVEL", 4},       {"Ibm_Storwize", 20}, {"oracle", 21},   {"unknown_asset", 0},
        {"UNKNOWN_ASSET", 0}, {"UNKNOWN", -1},   {"", -1},             {"ARVEL ", -1},   {"tarvo", -1},
    };
    for (auto const& lookup : lookups)
    {
        // Without this, a line logged by an earlier miss could be taken for this lookup's own.
        _state.Trace().Clear();
        EXPECT_EQ(ZelvanManifest::LookupAssetType(String(lookup.name)), lookup.code) << lookup.name;
        bool logged = _state.Trace().Contains(std::string("Unknown asset type: ") + lookup.name);
        // Checked both ways: a miss must be logged, and a name that is found must not be.
        EXPECT_EQ(logged, lookup.code == -1) << lookup.name;
    }
}

// Negative codes read before the table when only the upper bound is checked.
TEST_F(ManifestTypesTest, OutOfRangeFileTypesAreRejectedEverywhere)
{
    std::string path = _dir.File("source.bin");
    Qorva::Test::WriteWholeFile(path, "data");
    File open;
    // Needed by the overload that takes an open file. One handle serves all the codes, since each
    // call is expected to throw.
    ASSERT_EQ(open.OpenReadOnlyUnbufferedFile(String(path)), 0);
    std::string const text = "fileType for ManifestFile is out of range.";
    // The valid range is 0 to 46, so 47 is the first code past the end.
    for (int code : {-1, -47, 47, 48, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(code);
        try
        {
            ZelvanManifest::FileTypeToString(code);
            ADD_FAILURE();
        }
        catch (IndexOutOfRangeException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), text);
        }
        // This overload, which takes no stored name, throws FailedValidationException with the
        // same text; the other three calls throw IndexOutOfRangeException.
        try
        {
            ZelvanManifest::ManifestFile::Allocate(String(path), code);
            ADD_FAILURE();
        }
        catch (FailedValidationException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), text);
        }
        try
        {
            ZelvanManifest::ManifestFile::Allocate(String(path), String("x"), code);
            ADD_FAILURE();
        }
        catch (IndexOutOfRangeException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), text);
        }
        try
        {
            ZelvanManifest::ManifestFile::Allocate(String("x"), NeverNull<File>(&open), code);
            ADD_FAILURE();
        }
        catch (IndexOutOfRangeException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), text);
        }
    }
}

TEST_F(ManifestTypesTest, FileTypeFromTheNameByAssetRule)
{
    // Type 0 means that no rule matched, which is not an error. Endings are compared without case
    // and the longer one wins: for asset 9 "logs.tar.gz" is 24 but "logs.gz" is 16, and
    // "logstar.gz" is 24 too, so no dot is needed before "tar". Assets 9, 10, 11, 15 and 19 fall
    // back to a general type, such as 15 for "logs.txt".
    struct
    {
        char const* path;
        int asset;
        int type;
    } const cases[] = {
        {"a/b/array.ttp", 1, 1},
        {"ARRAY.TTP.GZ", 1, 2},
        {"x.btp", 1, 3},
        {"x.Btp.Gz", 1, 4},
        {"x.dcf.gz", 1, 0},
        {"dir.ttp/readme", 1, 0},
        {"bundle.zip", 2, 38},
        {"version.json", 2, 45},
        {"other.json", 2, 0},
        {"a.archive", 4, 21},
        {"a.archive.zip", 4, 9},
        {"a.zip", 4, 8},
        {"cluster_perf.json", 5, 22},
        {"perf.json", 5, 22},
        {"config.json", 5, 10},
        {"data.json", 7, 25},
        {"mapfile.csv", 7, 26},
        {"my_mapfile.csv", 7, 26},
        {"other.csv", 7, 0},
        {"db.sql.gz", 8, 14},
        {"db.sql", 8, 0},
        {"logs.tar.gz", 9, 24},
        {"logstar.gz", 9, 24},
        {"logs.gz", 9, 16},
        {"logs.zip", 9, 17},
        {"logs.tgz", 9, 15},
        {"logs.txt", 9, 15},
        {"x.tar.gz", 10, 23},
        {"x.gz", 10, 19},
        {"x.zip", 10, 20},
        {"x.log", 10, 18},
        {"asup.txt", 11, 41},
        {"asup.bin", 11, 40},
        {"anything", 12, 7},
        {"anything", 13, 27},
        {"anything.gz", 14, 28},
        {"t.tar.gz", 15, 31},
        {"t.txt", 15, 30},
        {"anything", 16, 33},
        {"anything", 17, 36},
        {"anything", 18, 37},
        {"h.zip", 19, 43},
        {"h.txt", 19, 42},
        {"anything", 20, 44},
        {"anything", 0, 0},
    };
    for (auto const& c : cases)
    {
        String stored;
        EXPECT_EQ(ZelvanManifest::ManifestFile::GetFilenameAndType(String(c.path), c.asset, String("ID7"), stored),
                  c.type)
            << c.path << " asset " << c.asset;
    }
}

TEST_F(ManifestTypesTest, StoredNameIsSetEvenWhenTheAssetHasNoRule)
{
    String stored;
    ZelvanManifest::ManifestFile::GetFilenameAndType(String("/var/data/Perf \"A\".json"), 5, String("abc"), stored);
    // The directory is dropped, the id follows "Instance" directly, and the space and quotes in
    // the file name stay unescaped.
    EXPECT_EQ(Text(stored), "Instanceabc/Perf \"A\".json");

    // Codes 3, 6 and 21 have names in AssetNames but no file name rule; 22 and -1 are no asset
    // types at all. All five are refused with the same message.
    for (int asset : {3, 6, 21, 22, -1})
    {
        String name;
        try
        {
            ZelvanManifest::ManifestFile::GetFilenameAndType(String("dir/file.txt"), asset, String("ID"), name);
            ADD_FAILURE() << asset;
        }
        catch (RuntimeException const& error)
        {
            EXPECT_EQ(error.getMessage().std_str(), "Asset type: " + std::to_string(asset) + " is not supported");
        }
        // The stored name is filled in before the asset is judged, so it must be set even though
        // the call threw.
        EXPECT_EQ(Text(name), "InstanceID/file.txt") << asset;
    }
}

} // namespace
} // namespace Qorva
