// Compound files (OLE2 structured storage): a tree of named storages, like
// folders, and streams, like files, kept in one file.
//
// A document is read whole into memory when its root storage is opened and
// written whole, through the atomic writer, when it is committed: the file
// on disk is always the last committed document, never a half-written one.
// Until then every change lives in memory and Revert (on any element) goes
// back to the last commit; elements opened under it that the revert takes
// away fail with STG_E_REVERTED afterwards, as do elements destroyed by
// their parent. Commit and Revert act on the whole document, whichever of its
// elements they are called on. A document opened with STGM_TRANSACTED keeps
// uncommitted changes only until its last element goes; without it (direct
// mode) they are committed then, as far as that succeeds: call Commit to know.
//
// Names are UTF-8, at most 31 UTF-16 units, without '/', '\\', ':' or '!'
// and compare without regard to ASCII case. Opening an element that does not
// exist creates it with the same mode; a read-only document or element
// (STGM_READ) refuses every change with STG_E_ACCESSDENIED. Every failure
// throws bastrel::SystemError with the STG_E_ or E_ result code. Copies of an
// element object share the element (and, for a stream, its seek position).
// The objects of one document may be used from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/date_time_utils.h"

namespace bastrel {

// Open modes.
enum : uint32_t {
  STGM_DIRECT = 0x00000000,
  STGM_READ = 0x00000000,
  STGM_WRITE = 0x00000001,
  STGM_READWRITE = 0x00000002,
  STGM_SHARE_DENY_NONE = 0x00000040,
  STGM_SHARE_DENY_READ = 0x00000030,
  STGM_SHARE_DENY_WRITE = 0x00000020,
  STGM_SHARE_EXCLUSIVE = 0x00000010,
  // Start from an empty document or element, replacing what is there.
  STGM_CREATE = 0x00001000,
  STGM_TRANSACTED = 0x00010000,
};

// Commit flags.
enum : uint32_t {
  STGC_DEFAULT = 0,
  STGC_OVERWRITE = 1,
  // Refuse (STG_E_NOTCURRENT) when the file changed on disk since it was
  // read or last committed by this document.
  STGC_ONLYIFCURRENT = 2,
};

// Element types of a DocStat.
enum : uint32_t { STGTY_STORAGE = 1, STGTY_STREAM = 2 };

enum STREAM_SEEK : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

// Result codes the layer throws.
enum : uint32_t {
  E_POINTER = 0x80004003,  // an element object without element
  STG_E_INVALIDFUNCTION = 0x80030001,
  STG_E_FILENOTFOUND = 0x80030002,
  STG_E_ACCESSDENIED = 0x80030005,
  STG_E_INSUFFICIENTMEMORY = 0x80030008,
  STG_E_INVALIDPOINTER = 0x80030009,
  STG_E_WRITEFAULT = 0x8003001D,
  STG_E_FILEALREADYEXISTS = 0x80030050,
  STG_E_MEDIUMFULL = 0x80030070,
  STG_E_INVALIDHEADER = 0x800300FB,
  STG_E_INVALIDNAME = 0x800300FC,
  STG_E_NOTCURRENT = 0x80030101,
  STG_E_REVERTED = 0x80030102,
  STG_E_DOCFILECORRUPT = 0x80030109,
  STG_E_INVALIDFLAG = 0x800300FF,
};

// A class identifier as its 16 bytes are stored in the file.
using DocClassId = std::array<uint8_t, 16>;

// What one element is.
class DocStat {
 public:
  // Empty when the record holds no element.
  const std::string& get_Name() const { return name_; }
  uint32_t get_Type() const { return type_; }
  // A stream's length in bytes; 0 for a storage.
  uint64_t get_Size() const { return size_; }
  // The mode the element was opened with (0 in an enumeration).
  uint32_t get_Mode() const { return mode_; }
  uint32_t get_LockType() const { return 0; }
  const DocClassId& get_CLSID() const { return clsid_; }
  uint32_t get_State() const { return 0; }
  // A storage's creation time (known only for one made since the document
  // was read: the file keeps none) and change time (kept in the file);
  // streams have neither. Nothing keeps access times.
  CTime get_CTime() const { return ctime_; }
  CTime get_ATime() const { return CTime(); }
  CTime get_MTime() const { return mtime_; }

 private:
  friend struct DocAccess;
  std::string name_;
  uint32_t type_ = 0;
  uint64_t size_ = 0;
  uint32_t mode_ = 0;
  DocClassId clsid_{};
  CTime ctime_;
  CTime mtime_;
};

// The elements of a storage as they were when the enumerator was made.
class DocStorageEnum {
 public:
  // Moves to the next element; false at the end.
  bool Next();
  // Whether the current record holds an element.
  bool IsValid() const { return valid_; }
  const DocStat& Current() const;

 private:
  friend struct DocAccess;
  std::vector<DocStat> elements_;
  size_t next_ = 0;
  bool valid_ = false;
  DocStat none_;
};

struct DocHandle;
class DocStorage;

// What storages and streams have in common.
class DocElement {
 public:
  virtual ~DocElement();

  const std::string& get_Name() const;
  uint32_t get_Mode() const { return mode_; }
  // Null for a root storage.
  std::unique_ptr<DocStorage> get_Parent() const;

  // Writes the whole document to its file (see above).
  virtual void Commit(uint32_t flags = STGC_DEFAULT);
  // Goes back to the document's last commit.
  virtual void Revert();
  // False (and nothing changes) for a root storage.
  virtual bool Rename(const char* name);
  // Takes the element, with everything in it, out of its parent. False for
  // a root storage.
  virtual bool Destroy();
  // The element's statistics, kept until the next call.
  virtual const DocStat& Stat();

 protected:
  DocElement() = default;
  DocElement(std::shared_ptr<DocHandle> handle, uint32_t mode);
  DocElement(const DocElement& other);
  DocElement& operator=(const DocElement& other);

  std::shared_ptr<DocHandle> handle_;  // the element and its parent's handle
  uint32_t mode_ = 0;
  std::string name_;
  std::unique_ptr<DocStat> stat_;

  friend struct DocAccess;
};

class DocStream;

class DocStorage : public DocElement {
 public:
  // The compound file, read; one that does not exist is created.
  DocStorage(const char* file, int mode);
  // The sub-storage of that name, opened or created.
  DocStorage(const char* name, DocStorage& parent, int mode);
  DocStorage(const DocStorage& other);
  DocStorage& operator=(const DocStorage& other);
  ~DocStorage() override;

  DocStorage OpenStorage(const char* name, int mode);
  DocStream OpenStream(const char* name, int mode);
  // A new enumerator over the elements; the previous one goes.
  DocStorageEnum& EnumElements();
  // Copies every element into the destination (of this document or another
  // one), replacing streams and merging storages of the same names.
  void CopyTo(DocStorage& destination);

 protected:
  void DestroyElement(const char* name);
  void RenameElement(const char* oldName, const char* newName);

 private:
  friend class DocElement;
  friend struct DocAccess;
  explicit DocStorage(std::shared_ptr<DocHandle> handle);
  std::unique_ptr<DocStorageEnum> enum_;
};

class DocStream : public DocElement {
 public:
  // The stream of that name, opened or created; its seek position is 0.
  DocStream(const char* name, DocStorage& parent, int mode);
  DocStream(const DocStream& other) = default;
  DocStream& operator=(const DocStream& other) = default;

  // The new position; moving before the start is STG_E_INVALIDFUNCTION.
  uint64_t Seek(int64_t move, STREAM_SEEK origin);
  // The byte counts; a read stops at the end, a write past the end fills
  // the gap with zeros.
  uint32_t Read(void* buffer, uint32_t size);
  uint32_t Write(const void* data, uint32_t size);
  // Copies up to `count` bytes from this position to the destination's.
  void CopyTo(DocStream& destination, uint64_t count, uint64_t* read, uint64_t* written);
  void SetSize(uint64_t size);

 protected:
  // A seek position of its own from now on.
  void CloneFromSelf();

 private:
  friend struct DocAccess;
};

}  // namespace bastrel
