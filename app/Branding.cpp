#include "app/Branding.h"

namespace qs {

Branding brandingFor(std::optional<int32_t> line23) {
    Branding b;
    // With no number, every field keeps its default, so both captions stay as designed.
    if (!line23) return b;
    switch (*line23) {
        case ZentrovarBrand:
            b.mainCaption = "Zentrovar :- Quillset";
            b.progressCaption = "Zentrovar :- File Upload Progress";
            b.picture = Branding::Picture::Zentrovar;
            b.width = 600;
            b.height = 400;
            break;
        case OrvantaBrand:
            b.mainCaption = "Orvanta :- Quillset";
            b.progressCaption = "Orvanta :- File Upload Progress";
            b.picture = Branding::Picture::Orvanta;
            b.width = 800;
            b.height = 700;
            break;
        default:
            b.mainCaption = "Quillset";
            b.progressCaption = "Quillset";
            break;
    }
    return b;
}

}  // namespace qs
