// The notification service's page-side interface, and the page's standard Notification
// object replaced by one that shows system notifications through the bridge.
(function () {
  'use strict';

  var bridge = window.tressio;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return;
  }

  function invoke(operation, args) {
    return bridge.invoke('notification.' + operation, args || {});
  }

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

  function asOptions(options) {
    return typeof options === 'string' ? { title: options } : options;
  }

  bridge.notification = Object.freeze({
    isPermissionGranted: function () { return invoke('is_permission_granted'); },
    requestPermission: function () { return invoke('request_permission'); },
    permissionState: function () { return invoke('permission_state'); },
    checkPermissions: function () { return invoke('check_permissions'); },
    sendNotification: function (options) { return invoke('notify', asOptions(options)); },
    show: function (options) { return invoke('show', asOptions(options)); },
    batch: function (notifications) { return invoke('batch', { notifications: notifications }); },
    cancel: function (notifications) { return invoke('cancel', { notifications: notifications }); },
    pending: function () { return invoke('get_pending'); },
    active: function () { return invoke('get_active'); },
    removeActive: function (notifications) {
      return invoke('remove_active', { notifications: notifications });
    },
    registerActionTypes: function (types) {
      return invoke('register_action_types', { types: types });
    },
    registerListener: function (event) { return invoke('register_listener', { event: event }); },
    createChannel: function (channel) { return invoke('create_channel', channel); },
    removeChannel: function (id) { return invoke('delete_channel', { id: id }); },
    channels: function () { return invoke('list_channels'); }
  });

  // What the page reads as Notification.permission.
  var permission = 'default';
  // Set once an answer to requestPermission arrived, so that the slower answer to the
  // load-time question cannot overwrite it.
  var requested = false;

  function storedPermission(answer) {
    return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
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

      // A refusal (another origin, no notification server) surfaces as the error event,
      // never as an unhandled rejection.
      invoke('notify', withTitle(options, text)).then(function () {
        self.dispatchEvent(new Event('show'));
      }, function () {
        self.dispatchEvent(new Event('error'));
      });
    }

    close() {
      if (closed.has(this)) {
        return;
      }
      closed.add(this);
      var self = this;
      setTimeout(function () { self.dispatchEvent(new Event('close')); }, 0);
    }

    static get permission() {
      return permission;
    }

    static get maxActions() {
      return 0;
    }

    static requestPermission(callback) {
      return invoke('request_permission').then(function (answer) {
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

  invoke('is_permission_granted').then(function (granted) {
    if (!requested) {
      permission = granted === true ? 'granted' : 'denied';
    }
  }, function () {});
})();
