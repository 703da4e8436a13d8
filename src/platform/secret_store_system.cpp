// The system's store through QtKeychain, whose jobs answer asynchronously: each call runs one
// job and waits for it in a local event loop. The store's fallback to a settings file in clear
// text stays off.
#include "platform/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

namespace {

// The program's name is the service every secret is kept under; the key says the rest.
const QString service = QStringLiteral("Zenthora Uploader");

// A store may first ask the user to allow the program (the Keychain does); beyond this the
// call gives up and the job, left to finish on its own, deletes itself.
constexpr std::chrono::minutes answer_limit{2};

using ReadAnswer = std::function<void(QKeychain::Job&, SecretResult&)>;

SecretResult result_of(QKeychain::Job& job, const ReadAnswer& read_answer)
{
    SecretResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.answer = SecretAnswer::done;
        if (read_answer)
            read_answer(job, result);
        break;
    case QKeychain::EntryNotFound:
        result.answer = SecretAnswer::absent;
        break;
    default:
        result.answer = SecretAnswer::unavailable;
        result.problem = job.errorString().toStdString();
        if (result.problem.empty())
            result.problem = "the store refused without saying why";
        break;
    }
    return result;
}

SecretResult run_job(QKeychain::Job* job, const ReadAnswer& read_answer = {})
{
    if (QCoreApplication::instance() == nullptr) {
        delete job;
        return {SecretAnswer::unavailable, {}, "the program has no event loop to ask the store from"};
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    SecretResult result{SecretAnswer::unavailable, {}, "the store gave no answer within two minutes"};
    bool finished = false;
    QEventLoop loop;
    // The loop is the connections' context: once it is gone, a late answer reaches nothing here.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        result = result_of(*done, read_answer);
        loop.quit();
    });
    QTimer::singleShot(answer_limit, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

class SystemSecretStore final : public SecretStore {
public:
    SecretResult read(const std::string& key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(QString::fromStdString(key));
        return run_job(job, [](QKeychain::Job& done, SecretResult& result) {
            result.secret = static_cast<QKeychain::ReadPasswordJob&>(done).textData().toStdString();
        });
    }

    SecretResult write(const std::string& key, const std::string& secret) override
    {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(QString::fromStdString(key));
        job->setTextData(QString::fromStdString(secret));
        return run_job(job);
    }

    SecretResult remove(const std::string& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(QString::fromStdString(key));
        return run_job(job);
    }
};

} // namespace

std::unique_ptr<SecretStore> system_secret_store()
{
    return std::make_unique<SystemSecretStore>();
}

} // namespace platform
