module Textkit
  class HTMLParser
    include Enumerable, Comparable

    def initialize(html)
      @html = html
    end

    def words
      each.to_a
    end

    def each(&block)
      strip_tags.split.each(&block)
    end

    private def strip_tags
      @html.gsub(/<[^>]*>/, " ")
    end

    protected

    def <=>(other)
      @html <=> other.to_s
    end
  end
end
