// A Little CMS context of our own for each piece of work, so that the engine's error reports
// reach the work that caused them and never a process-wide handler shared by every thread.
#pragma once

#include <QString>

#include <mutex>

#include <lcms2.h>

namespace imaging::codecs {

// The first error the engine reported in a context.
class LcmsLog {
public:
    void note(const char* text)
    {
        std::lock_guard lock(mutex_);
        if (first_.isEmpty())
            first_ = QString::fromUtf8(text ? text : "colour engine error");
    }
    QString first() const
    {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    mutable std::mutex mutex_;
    QString first_;
};

inline void noteLcmsError(cmsContext context, cmsUInt32Number, const char* text)
{
    if (auto* log = static_cast<LcmsLog*>(cmsGetContextUserData(context)))
        log->note(text);
}

// Owns a context whose errors go to its log. Everything made in it (profiles, transforms) must
// be freed before it.
class LcmsContext {
public:
    LcmsContext() : context_(cmsCreateContext(nullptr, &log_))
    {
        if (context_)
            cmsSetLogErrorHandlerTHR(context_, noteLcmsError);
    }
    ~LcmsContext()
    {
        if (context_)
            cmsDeleteContext(context_);
    }
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;

    cmsContext get() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }
    QString firstError() const { return log_.first(); }

private:
    LcmsLog log_;  // before the context: the context points at it
    cmsContext context_;
};

// An open profile, closed when it goes.
class LcmsProfile {
public:
    explicit LcmsProfile(cmsHPROFILE profile = nullptr) : profile_(profile) {}
    ~LcmsProfile()
    {
        if (profile_)
            cmsCloseProfile(profile_);
    }
    LcmsProfile(const LcmsProfile&) = delete;
    LcmsProfile& operator=(const LcmsProfile&) = delete;
    LcmsProfile(LcmsProfile&& other) noexcept : profile_(other.profile_) { other.profile_ = nullptr; }

    cmsHPROFILE get() const { return profile_; }
    explicit operator bool() const { return profile_ != nullptr; }

private:
    cmsHPROFILE profile_;
};

} // namespace imaging::codecs
