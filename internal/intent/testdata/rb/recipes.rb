architecture do
  use_recipe as: "x" do
    bind :a, files: "a/**"
  end
  use_recipe "layered" do
    bind :a, files: "a/**"
  end
  use_recipe "layered", as: "nob"
  use_recipe "layered", as: "bad" do
    role :a, files: "a/**"
    bind files: "a/**"
    bind :b, files: "b/**", owns: :methods, public: "b/api/**"
  end
  use_recipe "empty", as: "none" do
    # nothing bound
  end
end
