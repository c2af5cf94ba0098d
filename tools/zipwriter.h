// A zip archive writer with full control over every field, for the sample
// libraries and for test fixtures: stored or deflated members, any method
// number, flags, version needed, member and archive comments, data
// descriptors and wrong CRCs. The layout of the written bytes is returned so
// that a test can break a record on purpose.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kivo::tools {

struct ZipEntry {
  std::string name;
  std::string data;                     // the member's uncompressed bytes
  int method = 8;                       // 0 stored, 8 deflated; others store data as given
  uint16_t flags = 0;                   // bit 3: sizes and CRC in a data descriptor
  std::optional<uint16_t> versionNeeded;  // default 10 (stored) or 20
  std::string comment;
  std::string extra;                    // extra field of both headers
  std::optional<uint32_t> crc;          // a CRC to write instead of the real one
  std::optional<uint32_t> size;         // an uncompressed size to write instead
  std::optional<std::string> deflated;  // method 8's bytes as they are (give crc and size; data unused)
  uint16_t time = 0x6000;               // 12:00:00
  uint16_t date = 0x5A21;               // 2025-01-01
};

struct ZipImage {
  std::string bytes;
  std::vector<size_t> localOffsets;
  std::vector<size_t> centralOffsets;
  size_t centralStart = 0;
  size_t endRecord = 0;
};

inline void putU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void putU32(std::string& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// Raw deflate (no zlib header), as zip members carry it.
inline std::string deflateRaw(const std::string& data, int level = 9) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t crc32Of(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

class ZipWriter {
 public:
  std::string archiveComment;

  void add(ZipEntry entry) { entries_.push_back(std::move(entry)); }
  void add(const std::string& name, const std::string& data, int method = 8, const std::string& comment = "") {
    ZipEntry e;
    e.name = name;
    e.data = data;
    e.method = method;
    e.comment = comment;
    add(std::move(e));
  }

  ZipImage build() const {
    ZipImage image;
    std::string& out = image.bytes;
    struct Written { uint32_t crc, csize, usize, offset; uint16_t version; };
    std::vector<Written> written;
    for (const ZipEntry& e : entries_) {
      std::string payload = e.deflated ? *e.deflated : e.method == 8 ? deflateRaw(e.data) : e.data;
      Written w;
      w.crc = e.crc ? *e.crc : crc32Of(e.data);
      w.csize = static_cast<uint32_t>(payload.size());
      w.usize = e.size ? *e.size : static_cast<uint32_t>(e.data.size());
      w.offset = static_cast<uint32_t>(out.size());
      w.version = e.versionNeeded ? *e.versionNeeded : (e.method == 0 ? 10 : 20);
      bool descriptor = e.flags & 0x08;
      image.localOffsets.push_back(out.size());
      out += "PK\x03\x04";
      putU16(out, w.version);
      putU16(out, e.flags);
      putU16(out, static_cast<uint16_t>(e.method));
      putU16(out, e.time);
      putU16(out, e.date);
      putU32(out, descriptor ? 0 : w.crc);
      putU32(out, descriptor ? 0 : w.csize);
      putU32(out, descriptor ? 0 : w.usize);
      putU16(out, static_cast<uint32_t>(e.name.size()));
      putU16(out, static_cast<uint32_t>(e.extra.size()));
      out += e.name;
      out += e.extra;
      out += payload;
      if (descriptor) {
        out += "PK\x07\x08";
        putU32(out, w.crc);
        putU32(out, w.csize);
        putU32(out, w.usize);
      }
      written.push_back(w);
    }
    image.centralStart = out.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
      const ZipEntry& e = entries_[i];
      const Written& w = written[i];
      image.centralOffsets.push_back(out.size());
      out += "PK\x01\x02";
      putU16(out, 0x0300 | 30);  // made by: Unix, 3.0
      putU16(out, w.version);
      putU16(out, e.flags);
      putU16(out, static_cast<uint16_t>(e.method));
      putU16(out, e.time);
      putU16(out, e.date);
      putU32(out, w.crc);
      putU32(out, w.csize);
      putU32(out, w.usize);
      putU16(out, static_cast<uint32_t>(e.name.size()));
      putU16(out, static_cast<uint32_t>(e.extra.size()));
      putU16(out, static_cast<uint32_t>(e.comment.size()));
      putU16(out, 0);           // disk
      putU16(out, 0);           // internal attributes
      putU32(out, 0100644u << 16);  // external attributes: a regular file
      putU32(out, w.offset);
      out += e.name;
      out += e.extra;
      out += e.comment;
    }
    image.endRecord = out.size();
    out += "PK\x05\x06";
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, static_cast<uint32_t>(entries_.size()));
    putU16(out, static_cast<uint32_t>(entries_.size()));
    putU32(out, static_cast<uint32_t>(image.endRecord - image.centralStart));
    putU32(out, static_cast<uint32_t>(image.centralStart));
    putU16(out, static_cast<uint32_t>(archiveComment.size()));
    out += archiveComment;
    return image;
  }

  // Written under a temporary name and renamed, as every archive is replaced.
  bool write(const std::string& path) const { return writeBytes(path, build().bytes); }

  static bool writeBytes(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return false;
    }
    return true;
  }

 private:
  std::vector<ZipEntry> entries_;
};

}  // namespace kivo::tools
