class Lint
  def check
    Util.format("x")
  end
end
