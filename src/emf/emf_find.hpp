#pragma once
// Finding the EMF files inside an EMF spool job: one complete Enhanced Metafile per page, each
// starting with its EMR_HEADER record.

#include <cstdint>
#include <string_view>
#include <vector>

namespace mercavo {

struct EmfLocation {
  std::uint64_t offset = 0;  // of the EMF's first byte in the job data
  std::uint64_t size = 0;    // the header's nBytes; the EMF lies wholly inside the data
};

// Every EMF whose header signature, record type and size hold, in the order found; the search
// resumes after each EMF found, so EMFs never overlap.
std::vector<EmfLocation> find_embedded_emfs(std::string_view data);

// The bytes of one EMF.
inline std::string_view emf_bytes(std::string_view data, const EmfLocation& emf) {
  return data.substr(emf.offset, emf.size);
}

}  // namespace mercavo
