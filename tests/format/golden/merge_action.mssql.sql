merge t using s on t.id = s.id when matched then delete output $action;
