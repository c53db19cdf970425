architecture do
  rails
  law "L" do
    jobs.must_be_empty
end
