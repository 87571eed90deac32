/*
 * Makes the page for a home window tab: the name of its view, the properties it is given and,
 * where needed, the model behind it. makeHomePage() picks by tab, and withModel() covers the
 * common case of one model under one property. A page owns its model while the properties hold
 * plain pointers, so the model must live as long as the view uses them.
 */
#include "HomePages.h"

#include "account/AuthScreenRules.h"
#include "ai/DictionaryContentModel.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleContentModel.h"
#include "ai/StyleService.h"
#include "app/LanguageCardsModel.h"
#include "home/SettingsShortcuts.h"
#include "home/SettingsViewModel.h"
#include "input/HotkeyService.h"
#include "input/ShortcutsContentModel.h"
#include "platform/Platform.h"
#include "platform/PushToTalk.h"
#include "input/ShortcutCaps.h"
#include "todos/NotesContentModel.h"
#include "todos/ToDoContentModel.h"
#include "todos/ToDoService.h"
#include "prompts/CustomShortcutService.h"
#include "prompts/PromptsContentModel.h"
#include "speech/tts/TTSCoordinator.h"
#include "speech/tts/VoiceContentModel.h"
#include "ui/ToastWindowController.h"

#include <QPointer>

HomePage HomePage::withModel(const QString &view, std::unique_ptr<QObject> model, const QString &property)
{
    HomePage page;
    page.view = view;
    // The raw pointer is taken before the move, after which model is empty; the object itself
    // stays where it is, so the pointer remains valid. A null model gives a property that holds
    // null.
    page.properties.insert(property, QVariant::fromValue(model.get()));
    page.model = std::move(model);
    return page;
}

std::unique_ptr<QObject> makeAuthScreenModel(QObject *auth)
{
    // The auth object may go before the screen does; the guarded pointer is then null and close
    // does nothing. It is known here only as a QObject, so its method is called by name and must
    // stay invokable under that spelling.
    QPointer<QObject> target(auth);
    auto close = [target] {
        if (target)
            QMetaObject::invokeMethod(target, "resetResetPasswordState");
    };
    auto announce = [] { ToastWindowController::shared().show(QStringLiteral("Password updated"), ToastType::success); };
    return std::make_unique<AuthScreenModel>(Platform::current().clock, close, announce);
}

// To add a page: fill its tab's case (the view, its properties, the model it owns). Each case
// stands apart so that pages added side by side merge without touching each other.
HomePage makeHomePage(HomeTab tab, const HomePageContext &context)
{
    switch (tab) {
    case HomeTab::home: {
        // Without an app model the page is still made, with a null languages property.
        std::unique_ptr<QObject> languages;
        if (context.app)
            languages = std::make_unique<LanguageCardsModel>(context.app);
        return HomePage::withModel(QStringLiteral("HomeContentView"), std::move(languages), QStringLiteral("languages"));
    }

    case HomeTab::style:
        return HomePage::withModel(QStringLiteral("StyleContentView"),
                                   std::make_unique<StyleContentModel>(&StyleService::shared()));

    case HomeTab::dictionary:
        return HomePage::withModel(QStringLiteral("DictionaryContentView"),
                                   std::make_unique<DictionaryContentModel>(&SharedSettingsService::shared(),
                                                                            Platform::current().preferences));

    case HomeTab::shortcuts: {
        const Platform &p = Platform::current();
        auto *settings = new SettingsShortcuts(context.settings);
        // An empty label stands for having no push-to-talk.
        const QString talkKey = p.pushToTalk ? p.pushToTalk->keyLabel() : QString();
        auto model = std::make_unique<ShortcutsContentModel>(settings, &HotkeyService::shared(), p.hotKeys, talkKey);
        // Until here the adapter has no owner; as the model's child it is deleted along with it.
        settings->setParent(model.get());
        return HomePage::withModel(QStringLiteral("ShortcutsContentView"), std::move(model));
    }

    case HomeTab::settings: {
        // This page owns no model: both properties point at objects from the context, which must
        // outlive their use in the view.
        HomePage page;
        page.view = QStringLiteral("SettingsContentView");
        page.properties = {{QStringLiteral("home"), QVariant::fromValue(context.home)},
                           {QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(context.settings)}};
        return page;
    }

    case HomeTab::account: {
        // Without an auth object the switch is left and the empty page at the end is returned.
        if (!context.auth)
            break;
        HomePage page;
        page.view = QStringLiteral("AccountContentView");
        // The model is made first because the screen property takes its pointer from page.model.
        page.model = makeAuthScreenModel(context.auth);
        page.properties = {{QStringLiteral("auth"), QVariant::fromValue(context.auth)},
                           {QStringLiteral("screen"), QVariant::fromValue(page.model.get())}};
        return page;
    }

    case HomeTab::todos: {
        ToDoContentModel::Environment env;
        env.service = &ToDoService::shared();
        env.clock = Platform::current().clock;
        // The key caps are worked out once, when the page is made; without settings they keep
        // their default.
        if (context.settings)
            env.shortcutCaps = shortcutKeyCaps(&HotkeyService::shared(), context.settings->todoShortcut());
        env.showError = [](const QString &text) { ToastWindowController::shared().show(text, ToastType::error); };
        return HomePage::withModel(QStringLiteral("ToDoContentView"), std::make_unique<ToDoContentModel>(env));
    }

    case HomeTab::notes:
        return HomePage::withModel(QStringLiteral("NotesContentView"),
                                   std::make_unique<NotesContentModel>(&NotesService::shared()));

    case HomeTab::prompts: {
        const Platform &p = Platform::current();
        // These values fill the fields by position, so their order must follow the declaration.
        PromptsContentModel::Environment env{&CustomShortcutService::shared(), &HotkeyService::shared(), p.hotKeys,
                                             p.clock, &ToastWindowController::shared()};
        return HomePage::withModel(QStringLiteral("PromptsContentView"), std::make_unique<PromptsContentModel>(env));
    }

    case HomeTab::voice:
        return HomePage::withModel(QStringLiteral("VoiceContentView"),
                                   std::make_unique<VoiceContentModel>(&TTSCoordinator::shared()));
    }
    return {};
}
