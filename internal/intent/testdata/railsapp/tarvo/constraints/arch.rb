architecture do
  rails
  law "Jobs do not render" do
    jobs.must_not_call controllers
  end
end
