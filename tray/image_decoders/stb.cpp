#include "decoders.h"

namespace norvale::tray::decoders {

Result<RgbaIcon> decode_gif(Bytes) { return Error{"decoder not built yet"}; }
Result<RgbaIcon> decode_bmp(Bytes) { return Error{"decoder not built yet"}; }
Result<RgbaIcon> decode_radiance_hdr(Bytes) { return Error{"decoder not built yet"}; }

}  // namespace norvale::tray::decoders
