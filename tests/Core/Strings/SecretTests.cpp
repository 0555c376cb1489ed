/*
 * Runs a Secret through masking and unmasking and checks what a reader sees in each state. The
 * text goes in through SetFromPlainText, EncryptAndClearPlainText scrambles it with a random pad,
 * and Decrypt must bring back the same bytes. Other cases cover copies, null and empty texts, a
 * second and longer text, and a random source that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/DeadRandom.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::TextOrNull;

TEST(SecretTest, MaskedReadsAsNullAndUnmasksToTheSameText)
{
    Secret secret;
    secret.SetFromPlainText(String("pa55word"));
    EXPECT_EQ(TextOrNull(secret), "pa55word");

    secret.EncryptAndClearPlainText();
    // A masked Secret looks empty to its readers; IsPlain is what tells it from a null one, which
    // reports true.
    EXPECT_EQ(secret.GetPtr(), nullptr);
    EXPECT_EQ(secret.GetLength(), 0);
    EXPECT_FALSE(secret.IsPlain());

    // Masking twice masks once; unmasking a plain Secret changes nothing.
    secret.EncryptAndClearPlainText();
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "pa55word");
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "pa55word");

    // The pad is kept: mask and unmask again.
    secret.EncryptAndClearPlainText();
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "pa55word");
}

TEST(SecretTest, MaskedBytesDifferFromTheText)
{
    // A long text: the chance that a random pad leaves every byte unchanged is nil.
    std::string clear(64, 'x');
    Secret secret;
    secret.SetFromPlainText(String(clear));
    // Fetched before masking because GetPtr returns null afterwards. The later read through it
    // relies on the bytes being masked in place, in the same buffer.
    char const* storage = secret.GetPtr();
    secret.EncryptAndClearPlainText();
    EXPECT_NE(std::string(storage, clear.size()), clear);
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), clear);
}

TEST(SecretTest, CopyOfMaskedSecretUnmasksOnItsOwn)
{
    Secret source;
    source.SetFromPlainText(String("hunter2"));
    source.EncryptAndClearPlainText();
    Secret copy(source);
    // Disposing the source first proves that the copy has its own masked bytes and its own pad.
    source.Dispose();
    copy.Decrypt();
    EXPECT_EQ(TextOrNull(copy), "hunter2");

    Secret assigned;
    assigned.SetFromPlainText(String("other"));
    assigned = copy;
    EXPECT_EQ(TextOrNull(assigned), "hunter2");
}

TEST(SecretTest, NullAndEmptyTexts)
{
    Secret secret;
    secret.SetFromPlainText(String(static_cast<char const*>(nullptr)));
    EXPECT_TRUE(secret.IsNull());
    EXPECT_EQ(secret.GetLength(), 0);
    EXPECT_TRUE(secret.IsPlain());

    secret.SetFromPlainText(String(""));
    EXPECT_FALSE(secret.IsNull());
    EXPECT_EQ(secret.GetLength(), 0);
    secret.EncryptAndClearPlainText();
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "");

    secret.Dispose();
    EXPECT_TRUE(secret.IsNull());
    EXPECT_TRUE(secret.IsPlain());
}

TEST(SecretTest, LongerTextAfterMaskingGetsALongerPad)
{
    Secret secret;
    secret.SetFromPlainText(String("ab"));
    secret.EncryptAndClearPlainText();
    // The first pad was drawn for 2 characters; this text has 25, so reusing that pad as it is
    // would not cover it.
    secret.SetFromPlainText(String("a much longer secret text"));
    secret.EncryptAndClearPlainText();
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "a much longer secret text");
}

TEST(SecretTest, APadThatCannotBeDrawnIsReportedAndTheTextStaysUsable)
{
    // Declared before the dead random source, which is built on its state and is therefore
    // destroyed first.
    Qorva::Test::ScopedStaticState state;
    Qorva::Test::ScopedDeadRandom dead(state.State());
    Secret secret;
    secret.SetFromPlainText(String("pa55word"));
    secret.EncryptAndClearPlainText();
    EXPECT_EQ(dead.Draws(), 1);
    EXPECT_TRUE(state.Trace().Contains(
        "[ERROR] The pad of a secret text could not be drawn: the text is kept unmasked in memory."));
    secret.Decrypt();
    EXPECT_EQ(TextOrNull(secret), "pa55word");
}

} // namespace
} // namespace Qorva
