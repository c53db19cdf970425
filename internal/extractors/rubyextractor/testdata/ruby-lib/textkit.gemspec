require_relative "lib/textkit/version"

Gem::Specification.new do |spec|
  spec.name = "textkit"
  spec.version = Textkit::VERSION
  spec.files = Dir["lib/**/*.rb"]
  spec.executables = ["textkit"]
end
