/*
 * Turns raw pixels, encoded bytes or a file into an image stored under a handle of the calling
 * window, and reads pixels or size back through that handle. Raw pixels are checked and stored
 * within the call; encoded data goes to the codec, which answers later through a deferred
 * responder. Both ways end in keep_image, which registers the image and replies with its handle or
 * the refusal.
 */
#include <limits>

#include "shell/services/builtin_services.h"
#include "shell/services/geometry.h"
#include "shell/services/image_resource.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

// The largest image a page may make: 64 megapixels, 256 MiB of pixels.
constexpr std::int64_t max_pixels = 64LL * 1024 * 1024;
// The largest image whose pixels image.rgba hands back: 1 megapixel. The answer is a JSON
// list of numbers, up to 16 bytes a pixel on its way to the page.
constexpr std::int64_t max_rgba_pixels = 1024LL * 1024;

// One bad item refuses the whole list. The type is tested before the value is read, so 1.5 or a
// string gives the argument error and not a failed conversion.
Result<std::vector<std::uint8_t>> byte_list(const Args& args, std::string_view key) {
    auto list = args.required<Json::array_t>(key);
    if (!list)
        return list.error();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(list->size());
    for (const Json& item : *list) {
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
            return args.invalid(key, "a list of bytes (integers from 0 to 255)");
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    }
    return bytes;
}

class ImageService final : public TableService<ImageService> {
public:
    static constexpr std::string_view service_name = "image";
    static constexpr std::string_view page_property = "image";
    static std::span<const Operation<ImageService>> table();

    ImageService(std::shared_ptr<SharedState> shared, ImageCodec& codec)
        : m_shared(std::move(shared)), m_codec(codec) {}

    // The error names the width only when the width alone is out of range. For 10000 × 10000 both
    // sides pass but the product, 100,000,000, exceeds 67,108,864, so the height is named.
    void from_rgba(const Call& call, Responder& responder) {
        auto width = call.args.required<std::int64_t>("width");
        auto height = call.args.required<std::int64_t>("height");
        if (!width || !height)
            return reply(responder, !width ? width.error() : height.error());
        // Each side is checked before their product is taken, so that it cannot overflow.
        if (*width <= 0 || *height <= 0 || *width > max_pixels || *height > max_pixels ||
            *width * *height > max_pixels)
            return reply(responder, call.args.invalid(*width <= 0 || *width > max_pixels ? "width" : "height",
                                                      "a positive size of at most 64 megapixels"));
        auto rgba = byte_list(call.args, "rgba");
        if (!rgba)
            return reply(responder, rgba.error());
        // The length has to match exactly: 2 × 3 pixels need 24 bytes. The size limit was applied
        // first, so the product here is at most 268,435,456.
        if (static_cast<std::int64_t>(rgba->size()) != *width * *height * 4)
            return reply(responder, call.args.invalid("rgba",
                                                      "width × height × 4 bytes, in the order red, green, "
                                                      "blue, alpha"));
        // The casts to int lose nothing, since each side is at most 67,108,864.
        keep(call, responder, Image{static_cast<int>(*width), static_cast<int>(*height), std::move(rgba.value())});
    }
    void from_bytes(const Call& call, Responder& responder) {
        auto bytes = byte_list(call.args, "bytes");
        if (!bytes)
            return reply(responder, bytes.error());
        // No answer is given here unless the codec calls back at once; the callback from decoded
        // owns the reply. The pixel limit goes along because the image's size is not known before
        // decoding.
        m_codec.decode(std::move(*bytes), max_pixels, decoded(call, responder));
    }
    void from_path(const Call& call, Responder& responder) {
        auto path = call.args.required<std::string>("path");
        if (!path)
            return reply(responder, path.error());
        m_codec.load(*path, max_pixels, decoded(call, responder));
    }
    void rgba(const Call& call, Responder& responder) {
        with_image(call, responder, [&](const Image& image) -> Result<Json> {
            // Widened before multiplying so that the product is not taken in int. An image of 1024
            // × 1024 is still answered, one of 1025 × 1024 is not.
            if (static_cast<std::int64_t>(image.width) * image.height > max_rgba_pixels)
                return Error{"the image is too large to hand back: image.rgba answers for images of at most "
                             "1 megapixel"};
            return Json(image.rgba);
        });
    }
    void size(const Call& call, Responder& responder) {
        with_image(call, responder,
                   [](const Image& image) -> Result<Json> { return to_json(Size{image.width, image.height}); });
    }

private:
    void keep(const Call& call, Responder& responder, Image image) {
        keep_image(*m_shared, call.command.window_label, responder, std::move(image));
    }
    // Static, with the shared state passed in, so that a decode finishing later can store its
    // image without touching the service object.
    static void keep_image(SharedState& shared, const std::string& window_label, Responder& responder, Image image) {
        // The image is stored for this window label, and with_image looks handles up by the
        // caller's label. When the table refuses it, the error becomes the reply.
        auto handle = shared.resources.add(window_label, std::make_shared<ImageResource>(std::move(image)));
        reply(responder, handle ? Result<Json>(*handle) : handle.error());
    }
    // Answers the call once the codec has decoded, which may be after the call returned.
    ImageCodec::Decoded decoded(const Call& call, Responder& responder) {
        // The responder reference belongs to the current call, so the callback keeps a deferred
        // one that it can answer after the call has returned.
        std::shared_ptr<Responder> later = responder.defer();
        // The shared state and the label are captured as values of the callback's own; neither
        // this nor the call is captured, as both may be gone when the codec finishes.
        return [shared = m_shared, window_label = call.command.window_label, later](Result<Image> image) {
            if (!image)
                return later->reject("the image cannot be read: " + image.error().text);
            keep_image(*shared, window_label, *later, std::move(image.value()));
        };
    }
    // Resolves the handle in rid for the calling window and replies with what read returns, be it
    // a value or an error. A handle that yields no image for this window is refused as an invalid
    // argument.
    template <typename Read>
    void with_image(const Call& call, Responder& responder, Read read) {
        auto rid = call.args.required<std::int64_t>("rid");
        if (!rid)
            return reply(responder, rid.error());
        // Holds a share of the image while read works on a reference into it.
        const auto image = m_shared->resources.get<ImageResource>(call.command.window_label, *rid);
        if (!image)
            return reply(responder, call.args.invalid("rid", "the handle of an image"));
        reply(responder, read(image->image()));
    }

    std::shared_ptr<SharedState> m_shared;
    // Held by reference, so the codec has to outlive the service.
    ImageCodec& m_codec;
};

constexpr Operation<ImageService> image_operations[] = {
    {"from_rgba", "fromRgba", &ImageService::from_rgba},
    {"from_bytes", "fromBytes", &ImageService::from_bytes},
    {"from_path", "fromPath", &ImageService::from_path},
    {"rgba", "rgba", &ImageService::rgba},
    {"size", "size", &ImageService::size},
};

}  // namespace

std::span<const Operation<ImageService>> ImageService::table() {
    return image_operations;
}

std::unique_ptr<Service> make_image_service(std::shared_ptr<SharedState> shared, ImageCodec& codec) {
    return std::make_unique<ImageService>(std::move(shared), codec);
}

}  // namespace tressio::shell::services
