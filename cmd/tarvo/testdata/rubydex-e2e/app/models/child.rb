class Child < Parent
  def build
    Parent.new
  end
end
