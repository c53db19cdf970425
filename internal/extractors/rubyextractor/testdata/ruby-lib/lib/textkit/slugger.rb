module Textkit
  module Slugger
    module_function

    SEPARATOR = "-"

    def slugify(text)
      words = text.to_s.downcase.split(/[^a-z0-9]+/)
      words.reject(&:empty?).join(SEPARATOR)
    end
  end
end
