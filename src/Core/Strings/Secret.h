// Secret: a password or other secret text kept XOR-masked with a per-object random pad.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Strings/IString.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

// While masked the object reads as a null string; holders Decrypt just before use and
// EncryptAndClearPlainText right after. Every byte of the text is zeroed before release.
class Secret : public IString
{
public:
    Secret();
    Secret(Secret const& other);
    Secret& operator=(Secret const& other);
    ~Secret() override;

    int GetLength() const override;
    char const* GetPtr() const override;

    void Copy(Secret const& other);
    // A null text leaves the Secret empty; the copy is plain until masked.
    void SetFromPlainText(IString const& text);
    void EncryptAndClearPlainText();
    void Decrypt();
    void Dispose();
    void AllocateDefault();
    // Draws a pad at least as long as the text from the kernel's random source; an existing
    // long-enough pad is reused.
    void InitializePad();

    bool IsPlain() const { return _plain; }

    static Lock _contextLock;

private:
    bool _plain;
    char* _buffer;
    int _bufferSize;
    int _length;
    Buffer _pad;
};

} // namespace Qorva
