module Portal
  class Application < Rails::Application
  end
end
