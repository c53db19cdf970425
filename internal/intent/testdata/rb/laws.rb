architecture do
  rails
  law "Every line fails" do
    id ""
    why
    because ""
    growth "two"
    seen_in
    exemplar ""
    when_carrying prop: "a"
    exempt "Jobs::X", owner: "ann"
    Jobs.must_be_empty
    ghosts.must_be_empty
    jobs.may_only_call "Net::HTTP*"
    jobs.must_not_call
    jobs.must_rule
  end
  law "Arguments fail but the form stands" do
    jobs.must_keep_budget metric: :queries, max: "lots", limit: 3
  end
  law "Unique" do
    models.must_be_unique_across by: :name, per: :table
  end
  law "Carry" do
    jobs.must_carry prop: "queue"
  end
  law "Twice" do
    jobs.must_be_empty
    jobs.must_be_empty
  end
end
