module Exporters
  # Every subclass registers itself on being declared.
  class Base
    def self.inherited(child)
      super
      registry << child
    end

    def self.registry
      @registry ||= []
    end
  end
end
