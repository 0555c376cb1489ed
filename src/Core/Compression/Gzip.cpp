#include "Core/Compression/Gzip.h"

#include <algorithm>
#include <memory>

#include <zlib.h>

#include "Core/Crypto/Hash.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

int const PieceSize = 16384;
int const PeekReadSize = 512;
// 15 window bits plus 16: a 32 KB window inside the gzip wrapper (header and trailer).
int const GzipWindowBits = 31;
int const MemoryLevel = 8;

bool IsCancelled(volatile bool* cancel)
{
    return cancel != nullptr && *cancel;
}

bool StartDeflate(z_stream& stream)
{
    int rc = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        XTrace::Error("Error zlib deflateInit2() failed.  Error={0,n}", FormatArgs(rc));
        return false;
    }
    return true;
}

} // namespace

void Gzip::Compress(NeverNull<Buffer> const& source, NeverNull<Buffer> const& target, int& compressedLength,
                    volatile bool* cancel)
{
    int quarter = source->_size / 4;
    int size = (quarter + PieceSize - 1) / PieceSize * PieceSize;
    // Below 4 bytes the quarter is 0, and doubling an empty target never makes room.
    if (size < PieceSize)
        size = PieceSize;
    target->Reallocate(size);

    z_stream stream{};
    if (!StartDeflate(stream))
        return;

    int fed = 0;
    int produced = 0;
    bool stop = false;
    while (!stop) {
        if (IsCancelled(cancel))
            break;
        int count = std::min(PieceSize, source->_size - fed);
        int flush = count > 0 ? Z_NO_FLUSH : Z_FINISH;
        stream.next_in = count > 0 ? source->_data + fed : nullptr;
        stream.avail_in = static_cast<uInt>(count);
        fed += count;
        do {
            if (IsCancelled(cancel)) {
                stop = true;
                break;
            }
            if (target->_size - produced < PieceSize)
                target->Expand(target->_size);
            int room = target->_size - produced;
            stream.next_out = target->_data + produced;
            stream.avail_out = static_cast<uInt>(room);
            deflate(&stream, flush);
            produced += room - static_cast<int>(stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            stop = true;
    }
    deflateEnd(&stream);
    compressedLength = produced;
}

bool Gzip::DecompressBeginning(NeverNull<File> const& file, NeverNull<Buffer> const& target, int& decompressedLength)
{
    z_stream stream{};
    int rc = inflateInit2(&stream, GzipWindowBits);
    if (rc != Z_OK) {
        XTrace::Error("Error zlib inflateInit() failed.  Error={0,n}", FormatArgs(rc));
        return false;
    }

    unsigned char input[PeekReadSize];
    int produced = 0;
    while (produced < target->_size) {
        int count = 0;
        if (file->ReadBinary(input, PeekReadSize, count) != 0) {
            XTrace::Error("Error reading from file.");
            break;
        }
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(count);
        stream.next_out = target->_data + produced;
        stream.avail_out = static_cast<uInt>(target->_size - produced);
        rc = inflate(&stream, Z_SYNC_FLUSH);
        produced = target->_size - static_cast<int>(stream.avail_out);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&stream);
    decompressedLength = produced;
    return produced > 0;
}

bool Gzip::CompressHmacOrHash(NeverNull<File> const& source, NeverNull<File> const& target, int64_t& compressedSize,
                              CanBeNull<Progress> const& progress, CanBeNull<Buffer> hmacKey, String& integrity,
                              volatile bool* cancel)
{
    Sha256 sha256;
    std::unique_ptr<Hmac> hmac;
    std::unique_ptr<Hash> hash;
    if (!hmacKey.IsNull()) {
        hmac.reset(new Hmac(NeverNull<Buffer>(hmacKey.ptr())));
        if (!hmac->PrepareForStream()) {
            XTrace::Error("GzipHmac init failed.");
            return false;
        }
    } else {
        NeverNullTransfer<Hash> computation = sha256.GetHash();
        hash.reset(computation.Release());
    }

    Buffer input(PieceSize);
    Buffer output(PieceSize);
    z_stream stream{};
    if (!StartDeflate(stream))
        return false;

    int64_t sourceSize = source->GetFileSize();
    int64_t bytesRead = 0;
    int64_t written = 0;
    auto cancelled = [&]() {
        deflateEnd(&stream);
        compressedSize = written;
        return false;
    };

    for (;;) {
        if (IsCancelled(cancel))
            return cancelled();
        int count = 0;
        if (source->ReadBinary(input._data, PieceSize, count) != 0) {
            XTrace::Error("Error reading from file.");
            deflateEnd(&stream);
            return false;
        }
        int flush = count > 0 ? Z_NO_FLUSH : Z_FINISH;
        stream.next_in = input._data;
        stream.avail_in = static_cast<uInt>(count);
        do {
            if (IsCancelled(cancel))
                return cancelled();
            stream.next_out = output._data;
            stream.avail_out = static_cast<uInt>(PieceSize);
            deflate(&stream, flush);
            int have = PieceSize - static_cast<int>(stream.avail_out);
            if (have > 0) {
                if (target->Write(output._data, have) != 0) {
                    XTrace::Error("Error writing compressed data to file.");
                    deflateEnd(&stream);
                    return false;
                }
                written += have;
                if (hmac) {
                    if (!hmac->Add(NeverNull<Buffer>(&output), have)) {
                        XTrace::Error("HMAC stream failed");
                        deflateEnd(&stream);
                        return false;
                    }
                } else {
                    hash->HashBytes(NeverNull<Buffer>(&output), 0, have);
                }
            }
        } while (stream.avail_out == 0);

        bytesRead += count;
        if (!progress.IsNull())
            progress->OnGzipProgress(bytesRead, sourceSize);
        if (IsCancelled(cancel))
            return cancelled();
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    compressedSize = written;

    if (hmac) {
        if (!hmac->FinalizeStream()) {
            XTrace::Error("GzipHmac failed");
            return false;
        }
        integrity.Copy(hmac->_hmacBase64);
    } else {
        NeverNullTransferable<Buffer> digest(hash->GetHashValue().Release());
        Base64::Encode(NeverNull<Buffer>(digest), integrity);
    }
    return true;
}

} // namespace Qorva
