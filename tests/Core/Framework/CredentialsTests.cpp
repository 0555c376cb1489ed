/*
 * Checks that credentials keep their members and hold their passwords masked however they are
 * made, and that a clone stands apart from its source. Plain builds a secret from clear text, and
 * Reveal reads one back through a copy. ExpectFullExample holds the values that two of the tests
 * put into their source, so both places must change together.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Credentials.h"
#include "Support/TestStrings.h"

using namespace Qorva;

namespace {

Secret Plain(const char* text)
{
    Secret secret;
    secret.SetFromPlainText(String(text));
    return secret;
}

// The text of a secret, read from a decrypted copy.
std::string Reveal(Secret const& secret)
{
    // Decrypt works in place, so it runs on a copy; the secret under test stays masked.
    Secret copy(secret);
    copy.Decrypt();
    return Qorva::Test::Text(copy);
}

// Every secret masked, every member as the full example has it.
void ExpectFullExample(Credentials const& credentials)
{
    // A masked secret gives a null pointer instead of its text.
    for (Secret const* secret : {&credentials._password, &credentials._sudoPassword, &credentials._suPassword})
        EXPECT_EQ(secret->GetPtr(), nullptr);
    EXPECT_EQ(Reveal(credentials._password), "login pw");
    EXPECT_EQ(Reveal(credentials._sudoPassword), "sudo pw");
    EXPECT_EQ(Reveal(credentials._suPassword), "su pw");
    EXPECT_EQ(Qorva::Test::Text(credentials._domain), "CORP");
    EXPECT_EQ(Qorva::Test::Text(credentials._userName), "alice");
    EXPECT_EQ(Qorva::Test::Text(credentials._suUserName), "oracle");
    EXPECT_TRUE(credentials._savePassword);
}

} // namespace

TEST(CredentialsSecretsTest, EveryWayOfMakingCredentialsHoldsEveryMemberWithTheSecretsMasked)
{
    // The constructor splits the name at the backslash into domain CORP and user alice, and masks
    // the password it is given.
    Credentials source(String("CORP\\alice"), Plain("login pw"));
    EXPECT_EQ(source._password.GetPtr(), nullptr);
    EXPECT_EQ(Reveal(source._password), "login pw");
    // Plain as a caller may set them directly.
    source._sudoPassword = Plain("sudo pw");
    source._suPassword = Plain("su pw");
    source._suUserName = String("oracle");
    source._savePassword = true;

    struct Row
    {
        const char* way;
        std::function<std::unique_ptr<Credentials>()> make;
    };
    // The sudo and su passwords are still plain in the source, so each way of copying has to mask
    // them itself.
    std::vector<Row> rows = {
        {"copy", [&] { return std::make_unique<Credentials>(source); }},
        {"assignment",
         [&] {
             // Starts with other values, so a member that assignment forgets shows up as a
             // difference.
             auto assigned = std::make_unique<Credentials>(String("other"), Plain("x"));
             *assigned = source;
             return assigned;
         }},
        {"clone", [&] { return std::unique_ptr<Credentials>(source.Clone().Release()); }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.way);
        ExpectFullExample(*row.make());
    }
}

TEST(CredentialsSecretsTest, AFreshObjectHasNothingAndNoSavedPassword)
{
    Credentials empty;
    EXPECT_EQ(Reveal(empty._password), "");
    EXPECT_EQ(Qorva::Test::Text(empty._userName), "");
    EXPECT_EQ(Qorva::Test::Text(empty._suUserName), "");
    EXPECT_FALSE(empty._savePassword);
    EXPECT_FALSE(Credentials(String("u"), Plain("p"))._savePassword);
}

TEST(CredentialsSecretsTest, ACloneOutlivesChangesToAndTheDeletionOfItsSource)
{
    // Held by a raw pointer so that it can be deleted while the clone lives on.
    auto* source = new Credentials(String("CORP\\alice"), Plain("login pw"));
    source->_sudoPassword = Plain("sudo pw");
    source->_suPassword = Plain("su pw");
    source->_suUserName = String("oracle");
    source->_savePassword = true;
    std::unique_ptr<Credentials> clone(source->Clone().Release());

    // Changed before the deletion: a clone that shared its members with the source would now show
    // these values.
    source->_password = Plain("changed");
    source->_userName = String("mallory");
    source->_suUserName = String("root");
    source->_savePassword = false;
    delete source;

    ExpectFullExample(*clone);
}
