JSONAPI.configure do |config|
  config.route_format = :dasherized_route
end
