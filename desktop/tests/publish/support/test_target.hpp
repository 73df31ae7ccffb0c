#pragma once
// A publish target for test programs only: the job's staged file goes to a fake platform by the
// resumable upload protocol (a session, `chunk_size` ranges answered 308, a `bytes */N` query
// whenever the job needs one), then the video's status is read until it is ready. Answers map to
// step errors by a small table. It takes the name "youtube", so jobs started as the pages start them
// reach it, and it is never built by the program itself: only through the test seams.
#include <string>

#include "desktop/src/publish/targets.hpp"
#include "desktop/src/publish/test_options.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish::testing {

class TestTarget final : public PublishTarget {
public:
    // `api_origin` serves the upload and status paths; `token_url` the token endpoint.
    TestTarget(std::string api_origin, std::string token_url);

    std::string_view name() const override { return "youtube"; }
    void upload(PublishEngine& engine, PublishJob job) const override;
    void poll(PublishEngine& engine, PublishJob job) const override;
    std::string_view already_published_text() const override { return "it is on the platform already"; }
    notify::Notice success_notice(const PublishJob& job) const override;
    std::optional<notify::Notice> failure_notice(const PublishJob& job) const override;
    const YouTubeApi* youtube_api() const override { return &api_; }

private:
    YouTubeApi api_;
};

// How the fake's answers read as step errors: 401 a refused token, 404 a lost session, 408, 429 and
// 5xx passing, a quota reason on 403 the quota failure, anything else refused.
StepError test_step_error(std::uint16_t status, std::string_view body);

// Puts the test target in the options' `targets`, pointed at their API origin and token URL.
void use_test_target(PublishTestOptions& options);

}  // namespace vx::publish::testing
