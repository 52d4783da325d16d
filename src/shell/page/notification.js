// The notification service's page-side interface, the part not generated from its table,
// and the page's standard Notification object replaced by one that shows system
// notifications through the bridge. Runs inside the generated interface, with `tressio`,
// `invoke` and `api` at hand.

  function asOptions(options) {
    return typeof options === 'string' ? { title: options } : options;
  }
  // A plain text alone is the title, as before the methods took one object.
  api.sendNotification = function (options) { return invoke('notification.notify', asOptions(options)); };
  api.show = function (options) { return invoke('notification.show', asOptions(options)); };
  // The handler hears "notification:action" events: {id, action_id, notification}.
  api.registerListener = function (args) {
    return tressio._listeners.listen('notification.register_listener', args);
  };

  function withTitle(options, title) {
    var sent = {};
    if (options !== null && typeof options === 'object') {
      Object.keys(options).forEach(function (key) {
        sent[key] = options[key];
      });
    }
    sent.title = title;
    return sent;
  }

  // What the page reads as Notification.permission. The engine already knows the program's
  // pages and the panel as granted; any other page is denied, as the service refuses it.
  var engineNotification = window.Notification;
  var permission = engineNotification && engineNotification.permission === 'granted' ? 'granted' : 'denied';
  // Set once an answer to requestPermission arrived, so that the slower answer to the
  // load-time question cannot overwrite it.
  var requested = false;

  function storedPermission(answer) {
    return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  }

  // The service's id of each notification, once shown: close() takes it off the screen.
  var shownIds = new WeakMap();
  // The notifications a click may still reach, by that id, oldest first; a click on one
  // fires its "click" event.
  var clickable = new Map();
  var clickableLimit = 256;
  var listening = null;
  function listenForClicks() {
    if (listening) {
      return;
    }
    listening = tressio._listeners.listen('event.listen', {
      event: 'notification:click',
      handler: function (event) {
        var payload = event.payload || {};
        var notification = clickable.get(payload.id);
        if (notification) {
          clickable.delete(payload.id);
          notification.dispatchEvent(new Event('click', { cancelable: true }));
        }
      }
    }).catch(function () { listening = null; });
  }
  var closed = new WeakSet();
  var handlerNames = ['onclick', 'onshow', 'onerror', 'onclose'];
  var optionNames = ['dir', 'lang', 'body', 'tag', 'icon', 'image', 'badge', 'data', 'silent',
    'requireInteraction', 'renotify', 'timestamp', 'actions', 'vibrate'];
  var defaults = {
    dir: 'auto', lang: '', body: '', tag: '', icon: '', image: '', badge: '', data: null,
    silent: null, requireInteraction: false, renotify: false, actions: [], vibrate: []
  };

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required");
      }
      var text = String(title);
      var given = options !== null && typeof options === 'object' ? options : {};
      var self = this;

      var values = { title: text, timestamp: Date.now() };
      optionNames.forEach(function (name) {
        values[name] = given[name] !== undefined ? given[name] : defaults[name];
      });
      values.body = String(values.body);
      values.tag = String(values.tag);
      Object.keys(values).forEach(function (name) {
        Object.defineProperty(self, name, {
          get: function () { return values[name]; },
          enumerable: true
        });
      });

      handlerNames.forEach(function (name) {
        self[name] = null;
        self.addEventListener(name.slice(2), function (event) {
          if (typeof self[name] === 'function') {
            self[name].call(self, event);
          }
        });
      });

      // A refusal (another origin, no notification server, one that does not answer)
      // surfaces as the error event, never as an unhandled rejection.
      listenForClicks();
      shownIds.set(this, invoke('notification.notify', withTitle(options, text)).then(function (id) {
        clickable.delete(id);
        clickable.set(id, self);
        if (clickable.size > clickableLimit) {
          clickable.delete(clickable.keys().next().value);
        }
        self.dispatchEvent(new Event('show'));
        return id;
      }, function () {
        self.dispatchEvent(new Event('error'));
        return null;
      }));
    }

    close() {
      if (closed.has(this)) {
        return;
      }
      closed.add(this);
      var self = this;
      shownIds.get(this).then(function (id) {
        if (id !== null) {
          clickable.delete(id);
          invoke('notification.remove_active', { notifications: [id] }).catch(function () {});
        }
      });
      setTimeout(function () { self.dispatchEvent(new Event('close')); }, 0);
    }

    static get permission() {
      return permission;
    }

    static get maxActions() {
      return 0;
    }

    static requestPermission(callback) {
      // A page the service refuses hears "denied", as from a browser whose user said no.
      return invoke('notification.request_permission', {}).then(null, function () {
        return 'denied';
      }).then(function (answer) {
        requested = true;
        if (typeof answer === 'string') {
          permission = storedPermission(answer);
        }
        if (typeof callback === 'function') {
          callback(answer);
        }
        return answer;
      });
    }
  }

  Object.defineProperty(Notification.prototype, Symbol.toStringTag, {
    value: 'Notification', configurable: true
  });

  Object.defineProperty(window, 'Notification', {
    value: Notification, writable: true, configurable: true, enumerable: false
  });

  invoke('notification.is_permission_granted', {}).then(function (granted) {
    if (!requested) {
      permission = granted === true ? 'granted' : 'denied';
    }
  }, function () {
    if (!requested) {
      permission = 'denied';
    }
  });

  // The engine answers permissions.query by the top page's origin; a frame of another origin
  // inside the panel, whose notifications the service refuses, hears "denied" as well.
  var permissionsType = window.Permissions;
  var engineQuery = permissionsType && permissionsType.prototype.query;
  if (typeof engineQuery === 'function') {
    var applyQuery = Reflect.apply;
    var defineState = Object.defineProperty;
    Object.defineProperty(permissionsType.prototype, 'query', {
      value: function query(descriptor) {
        var asked = applyQuery(engineQuery, this, arguments);
        var notifications = descriptor !== null && typeof descriptor === 'object' && descriptor.name === 'notifications';
        if (!notifications) {
          return asked;
        }
        return asked.then(function (status) {
          if (permission === 'denied' && status.state !== 'denied') {
            defineState(status, 'state', { value: 'denied', enumerable: true });
          }
          return status;
        });
      },
      writable: true, configurable: true, enumerable: true
    });
  }
