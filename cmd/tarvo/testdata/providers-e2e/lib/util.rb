class Util
  def self.format(text)
    text
  end
end
