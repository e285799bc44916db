/*
 * Rethrows the exception the caller is handling and turns its type into a GStreamer error domain
 * and code, with the caller's activity as debug text.
 */
#include "element_errors.h"

#include <exception>
#include <new>

#include "host_error.h"

namespace testora_gst {

void PostCurrentError(GstElement* element, const char* doing) {
    try {
        throw;
    } catch (const host::UsageError& error) {
        GST_ELEMENT_ERROR(element, RESOURCE, SETTINGS, ("%s", error.what()), ("while %s", doing));
    } catch (const host::HostError& error) {
        GST_ELEMENT_ERROR(element, LIBRARY, FAILED, ("%s", error.what()), ("while %s", doing));
    } catch (const std::bad_alloc&) {
        // This clause must stand ahead of std::exception, its base class, which would otherwise
        // catch it.
        GST_ELEMENT_ERROR(element, RESOURCE, NO_SPACE_LEFT, ("out of memory"), ("while %s", doing));
    } catch (const std::exception& error) {
        GST_ELEMENT_ERROR(element, CORE, FAILED, ("%s", error.what()), ("while %s", doing));
    }
}

}  // namespace testora_gst
