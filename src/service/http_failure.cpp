#include "service/http_failure.h"

namespace velmora {

std::string_view failureText(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::None:
            return {};
        case HttpFailure::Network:
            return "网络连接失败，请检查网络";
        case HttpFailure::Dns:
            return "无法解析服务器地址";
        case HttpFailure::Certificate:
            return "服务器证书不受信任";
        case HttpFailure::TlsHandshake:
            return "安全连接失败";
        case HttpFailure::Timeout:
            return "服务器响应超时";
        case HttpFailure::Cancelled:
            return "请求已取消";
        case HttpFailure::Other:
            break;
    }
    return "请求失败";
}

std::string failureTextWithDetail(HttpFailure failure, std::string_view detail) {
    std::string text(failureText(failure));
    if (!text.empty() && !detail.empty()) {
        text.append("（").append(detail).append("）");
    }
    return text;
}

}  // namespace velmora
