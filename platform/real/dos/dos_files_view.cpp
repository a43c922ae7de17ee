// The file handles on the DOS file view. Kept apart from the handle code so that a program or
// test that resolves paths its own way does not have to link the view.
#include "platform/real/dos/DosFiles.h"

namespace platform {

DosFiles::DosFiles(DosFileView& view)
    : DosFiles(PathResolver{[&view](std::string_view dosPath, std::string& hostPath) {
                   return view.resolve(dosPath, hostPath);
               }},
               FileLocator{[&view](std::string_view dosPath, HostFileLocation& where) {
                   return view.locate(dosPath, where);
               }},
               ReadAheadSource{[&view](const std::string& hostPath, const struct stat& opened) {
                   return view.takeReadAhead(hostPath, opened);
               }}) {}

}  // namespace platform
