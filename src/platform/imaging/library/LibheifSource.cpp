// The HEIF library: HEIF and AVIF pictures through libheif (and the HEVC and AV1 decoders it
// brings), and the ICC profile of a colour description by numbers through lcms2. Opened by
// the HEIF reader at the first such picture.

#include "platform/imaging/HeifSource.h"
#include "platform/imaging/PixelBuffer.h"

#include <lcms2.h>
#include <libheif/heif.h>

#include <cmath>
#include <vector>

namespace {

// No profile is that large; a larger one is dropped rather than copied.
constexpr size_t kMaxProfileBytes = 4 * 1024 * 1024;

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

Error heifError(const char* what, const heif_error& error)
{
    return Error { std::string(what) + ": " + (error.message && *error.message ? error.message : "unknown error") };
}

struct PrimaryPicture {
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<heif_image_handle, HandleRelease> handle;
};

// The primary picture's handle: a file of several pictures sends its primary one, never a
// thumbnail or a grid's tile.
Result<PrimaryPicture> openPrimary(std::string_view bytes)
{
    PrimaryPicture picture { std::unique_ptr<heif_context, ContextFree>(heif_context_alloc()), nullptr };
    if (!picture.context)
        return Error { "cannot start the HEIF decoder" };
    // libheif refuses larger pictures (and grid tiles) while it reads the boxes.
    heif_context_set_maximum_image_size_limit(picture.context.get(), kMaxImageSide);
    heif_error error = heif_context_read_from_memory_without_copy(picture.context.get(), bytes.data(), bytes.size(), nullptr);
    if (error.code != heif_error_Ok)
        return heifError("unreadable HEIF file", error);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(picture.context.get(), &handle);
    if (error.code != heif_error_Ok)
        return heifError("no primary picture in the HEIF file", error);
    picture.handle.reset(handle);
    return picture;
}

cmsToneCurve* transferCurve(heif_transfer_characteristics transfer)
{
    switch (transfer) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: {
        const double bt709[5] = { 1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081 };
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    }
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        return cmsBuildGamma(nullptr, 2.2);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        return cmsBuildGamma(nullptr, 2.8);
    case heif_transfer_characteristic_linear:
        return cmsBuildGamma(nullptr, 1.0);
    default: {
        // sRGB's own curve; also for the HDR curves (PQ, HLG), which an 8-bit JPEG with an ICC
        // profile cannot carry: their pictures come out as libheif maps them to 8 bits.
        const double srgb[5] = { 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045 };
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    }
}

// The ICC equivalent of a colour description by numbers: its primaries, white point and
// transfer curve as a matrix-and-curves RGB profile. Empty for sRGB (BT.709 primaries with
// the sRGB curve, or unspecified), which needs none.
std::string profileOfNclx(const heif_color_profile_nclx& nclx)
{
    const bool srgbPrimaries = nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5
        || nclx.color_primaries == heif_color_primaries_unspecified;
    const bool srgbTransfer = nclx.transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1
        || nclx.transfer_characteristics == heif_transfer_characteristic_unspecified;
    if (srgbPrimaries && srgbTransfer)
        return {};
    const cmsCIExyY white { nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0 };
    const cmsCIExyYTRIPLE primaries { { nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0 },
        { nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0 },
        { nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0 } };
    std::unique_ptr<cmsToneCurve, CurveFree> curve(transferCurve(nclx.transfer_characteristics));
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = { curve.get(), curve.get(), curve.get() };
    std::unique_ptr<void, ProfileClose> profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    std::string bytes(size, '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        return {};
    return bytes;
}

std::string iccProfileOf(const heif_image_handle* handle)
{
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size > 0 && size <= kMaxProfileBytes) {
        std::string profile(size, '\0');
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
            return profile;
    }
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error read = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // The library may hand out a description and still report an error: ours to free either way.
    std::unique_ptr<heif_color_profile_nclx, NclxFree> owned(nclx);
    if (read.code != heif_error_Ok || !nclx)
        return {};
    return profileOfNclx(*nclx);
}

Result<HeifHeader> readHeader(std::string_view bytes)
{
    Result<PrimaryPicture> primary = openPrimary(bytes);
    if (!primary)
        return Error { primary.error() };
    const heif_image_handle* handle = primary->handle.get();
    HeifHeader header;
    header.width = heif_image_handle_get_width(handle);
    header.height = heif_image_handle_get_height(handle);
    // The codec's planes at the coded size (4:4:4 at worst, an alpha plane, 16 bits a
    // sample beyond 8 bits), then the interleaved 8-bit picture they are converted to.
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const int64_t coded = int64_t(std::max(heif_image_handle_get_ispe_width(handle), 0))
        * std::max(heif_image_handle_get_ispe_height(handle), 0);
    const int64_t sampleBytes = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
    header.decodeBytes = coded * sampleBytes * (alpha ? 4 : 3) + int64_t(header.width) * header.height * (alpha ? 4 : 3);
    header.iccProfile = iccProfileOf(handle);
    return header;
}

class LibheifPicture final : public HeifPicture {
public:
    explicit LibheifPicture(std::unique_ptr<heif_image, ImageRelease> image, const uint8_t* data, int stride, int channels)
        : m_image(std::move(image)), m_data(data), m_stride(stride), m_channels(channels)
    {
    }
    int width() const override { return heif_image_get_width(m_image.get(), heif_channel_interleaved); }
    int height() const override { return heif_image_get_height(m_image.get(), heif_channel_interleaved); }
    int channels() const override { return m_channels; }
    const uint8_t* row(int y) const override { return m_data + size_t(y) * m_stride; }

private:
    std::unique_ptr<heif_image, ImageRelease> m_image;
    const uint8_t* m_data;
    int m_stride;
    int m_channels;
};

// The smallest of the primary picture's thumbnails that is at least twice minWidth x
// minHeight and of the primary's aspect (so that shrinking hides what the thumbnail's coding
// lost); none when there is no such thumbnail.
std::unique_ptr<heif_image_handle, HandleRelease> coveringThumbnail(const heif_image_handle* primary, int minWidth, int minHeight)
{
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0 || minWidth <= 0 || minHeight <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    const double aspect = double(heif_image_handle_get_width(primary)) / heif_image_handle_get_height(primary);
    std::unique_ptr<heif_image_handle, HandleRelease> chosen;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* found = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &found).code != heif_error_Ok)
            continue;
        std::unique_ptr<heif_image_handle, HandleRelease> thumbnail(found);
        const int width = heif_image_handle_get_width(found), height = heif_image_handle_get_height(found);
        const bool covers = width >= 2 * minWidth && height >= 2 * minHeight && height > 0
            && std::abs(double(width) / height - aspect) < 0.02 * aspect;
        if (covers && (!chosen || width < heif_image_handle_get_width(chosen.get())))
            chosen = std::move(thumbnail);
    }
    return chosen;
}

Result<std::unique_ptr<HeifPicture>> decode(std::string_view bytes, int minWidth, int minHeight)
{
    Result<PrimaryPicture> primary = openPrimary(bytes);
    if (!primary)
        return Error { primary.error() };
    if (auto thumbnail = coveringThumbnail(primary->handle.get(), minWidth, minHeight))
        primary->handle = std::move(thumbnail);
    const bool alpha = heif_image_handle_has_alpha_channel(primary->handle.get());
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return Error { "cannot start the HEIF decoder" };
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    // Rotation, mirroring and cropping are applied by the decoder (the default).
    const heif_error error = heif_decode_image(primary->handle.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok)
        return heifError("cannot decode the HEIF picture", error);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        return Error { "cannot decode the HEIF picture: no 8-bit picture came out" };
    std::unique_ptr<HeifPicture> picture = std::make_unique<LibheifPicture>(std::move(image), data, stride, alpha ? 4 : 3);
    if (picture->width() <= 0 || picture->height() <= 0)
        return Error { "cannot decode the HEIF picture: it has no pixels" };
    return picture;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const HeifLibraryEntry* pictapostHeifLibrary()
{
    static constexpr HeifLibraryEntry kEntry { kHeifLibraryVersion, &readHeader, &decode };
    return &kEntry;
}
