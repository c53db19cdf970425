architecture do
  part
  part [:a]
  part :typo, file: "a/**", files: "b/**"
  part :service_only, service: :billing
  law "Alone"
  law do
    jobs.must_be_empty
  end
  law "Nothing said" do
  end
  scope :x
  rails
  @x = 1
end
