require_relative "boot"
require "rails/all"

module Blog
  class Application < Rails::Application
    config.load_defaults 7.1
    config.time_zone = "UTC"
  end
end
