#include "decoders.h"

namespace norvale::tray::decoders {

Result<RgbaIcon> decode_png(Bytes) { return Error{"decoder not built yet"}; }

}  // namespace norvale::tray::decoders
