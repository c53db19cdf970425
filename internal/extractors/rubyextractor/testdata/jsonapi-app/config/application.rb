module JsonapiApp
  class Application < Rails::Application
  end
end
